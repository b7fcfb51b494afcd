// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recovery/scan.h"
#include "core/sources/volume_probe.h"

#include "core/test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace vormand;
using namespace Qt::StringLiterals;

namespace {

// Records what the blocking scan asked of its front end.
class Recorder : public ScanFrontEnd {
public:
    // Called on each ProcessMessages, which the controller makes while the worker scans;
    // CancelDuringTheScan puts CancelScan here so that the first poll stops the scan.
    std::function<void()> onMessages;
    // Returned by AskFullScan: false declines every offer, true accepts it, as
    // AcceptedOfferRunsTheFullScan needs.
    bool answerFullScan = false;
    // Gets one entry for each AskFullScan call, holding the end the outcome had when asked, so
    // tests can count the offers and see which kind was made.
    std::vector<ScanEnd> offers;
    // Stays -1 until ShowScanProgress is first called; a finished fast scan leaves it at 100.
    int lastPercent = -1;

    void ProcessMessages() override {
        if (onMessages) onMessages();
    }
    void ShowScanProgress(int percent, const TimeLabels&) override { lastPercent = percent; }
    bool AskFullScan(const ScanOutcome& outcome) override {
        offers.push_back(outcome.end);
        return answerFullScan;
    }
};

// Clears every format, then sets only the listed ones, so the request admits just those types.
FormatChoices Only(std::initializer_list<Format> formats) {
    FormatChoices choices;
    choices.checked.fill(false);
    for (Format f : formats) choices.Set(f, true);
    return choices;
}

// Sets only source and mode; every other field keeps ScanRequest's defaults, which the tests then
// change one at a time.
ScanRequest Request(const QString& source, ScanMode mode = ScanMode::Fast) {
    ScanRequest request;
    request.source = source;
    request.mode = mode;
    return request;
}

// Makes a zero-filled image of size bytes in dir and formats it when mkfs names a tool. An empty
// string means some step failed: the file could not be created or resized, the tool was not found
// in the sbin or bin folders, or it failed or ran past one minute.
QString MakeImage(const QTemporaryDir& dir, const char* name, qint64 size, const char* mkfs = nullptr) {
    const QString image = dir.filePath(QString::fromUtf8(name));
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(size)) return {};
    file.close();
    if (mkfs == nullptr) return image;
    const QString tool =
        QStandardPaths::findExecutable(QString::fromUtf8(mkfs), {u"/usr/sbin"_s, u"/sbin"_s, u"/usr/bin"_s});
    if (tool.isEmpty()) return {};
    QProcess make;
    QStringList args{image};
    // mkntfs gets its quiet, force and fast flags before the image; any other tool receives the
    // image path alone.
    if (QString::fromUtf8(mkfs) == u"mkntfs"_s) args = QStringList{u"-q"_s, u"-F"_s, u"-f"_s, image};
    make.start(tool, args);
    if (!make.waitForFinished(60000) || make.exitCode() != 0) return {};
    return image;
}

}  // namespace

TEST(ScanController, FastScanOfAFatCardAndRefilter) {
    REQUIRE_FIXTURE(image, "fat32.img");
    ScanController controller;
    Recorder ui;
    ScanRequest request = Request(image);
    // The first call opens the image, fast-scans it and fills the catalogue; the later calls, with
    // refilter set, reuse that same open engine.
    const ScanOutcome outcome = controller.RunScan(request, ui);
    ASSERT_EQ(outcome.end, ScanEnd::Results);
    EXPECT_TRUE(outcome.HasResults());
    EXPECT_EQ(outcome.fileSystemKind, kFsFat32);
    EXPECT_GT(outcome.foundCount, 0);
    // The default request admits every found file, so nothing is counted as hidden and no
    // full-scan offer is made.
    EXPECT_EQ(outcome.admitted, outcome.foundCount);
    EXPECT_FALSE(outcome.hidden.Any());
    EXPECT_TRUE(ui.offers.empty());
    EXPECT_EQ(ui.lastPercent, 100);
    EXPECT_TRUE(outcome.presentation.nextEnabled);
    EXPECT_TRUE(outcome.presentation.switchToPreviewOrder);  // the photos carry thumbnails
    EXPECT_TRUE(outcome.presentation.fillThumbnails);
    EXPECT_TRUE(outcome.presentation.showFullScanHint);
    EXPECT_FALSE(outcome.showBadFilter);
    EXPECT_TRUE(controller.catalogue().Entries().front().Restore);

    // A refilter reads the same handle again; thumbnails stay the engine's bytes.
    const uint8_t* thumbnail = nullptr;
    // Keeps the thumbnail pointer of the last EXIF entry, so that after the refilters the test can
    // check that entries still point at those same bytes rather than at copies.
    for (const Restoring& entry : controller.catalogue().Entries())
        if (entry.IsEXIF) thumbnail = entry.ThumbPointer;
    ASSERT_NE(thumbnail, nullptr);
    request.refilter = true;
    request.formats = Only({Format::Txt});
    const ScanOutcome texts = controller.RunScan(request, ui);
    EXPECT_TRUE(controller.engine().IsOpen());
    // Only TXT entries remain; the extension is upper-cased first, so lower-case names pass too.
    for (const Restoring& entry : controller.catalogue().Entries()) EXPECT_EQ(entry.FileExt.toUpper(), u"TXT"_s);
    // Each file the TXT filter dropped is counted under byType, which equals found minus admitted.
    EXPECT_EQ(texts.hidden.byType, texts.foundCount - texts.admitted);
    EXPECT_FALSE(texts.presentation.switchToPreviewOrder);
    EXPECT_FALSE(texts.presentation.fillThumbnails);  // the list is the chosen view
    EXPECT_TRUE(texts.presentation.sortAfterFill);

    // Large icons chosen: a refilter fills the thumbnails too.
    request.formats = Only({Format::Jpeg});
    request.view = ResultsView::LargeIcons;
    const ScanOutcome photos = controller.RunScan(request, ui);
    EXPECT_TRUE(photos.presentation.fillThumbnails);
    EXPECT_FALSE(photos.presentation.switchToPreviewOrder);
    // Passes if any JPEG entry still carries the pointer kept above, which means the refilter
    // reused the engine's buffer.
    bool same = false;
    for (const Restoring& entry : controller.catalogue().Entries()) same = same || entry.ThumbPointer == thumbnail;
    EXPECT_TRUE(same);

    // A filter that leaves nothing: the notice, no full-scan offer on a refilter.
    request.formats = Only({Format::Mp3});
    request.filterActive = true;
    // With filterActive set and a format that no file has, nothing is admitted; on a refilter this
    // sets the bad-filter notice and asks nothing.
    const ScanOutcome none = controller.RunScan(request, ui);
    EXPECT_EQ(none.end, ScanEnd::Results);
    EXPECT_FALSE(none.HasResults());
    EXPECT_TRUE(none.showBadFilter);
    EXPECT_TRUE(ui.offers.empty());

    // Closing drops both the open handle and the catalogue entries.
    controller.CloseEngine();
    EXPECT_FALSE(controller.engine().IsOpen());
    EXPECT_EQ(controller.catalogue().CatalogueCount(), 0);
}

TEST(ScanController, TypeChoiceThatHidesEverythingOffersTheFullScanAndCountsTheHidden) {
    REQUIRE_FIXTURE(image, "fat16.img");
    ScanController controller;
    Recorder ui;
    ScanRequest request = Request(image);
    request.formats = Only({Format::Mkv});
    // The FAT16 fixture holds files but no MKV, so the fast scan admits nothing and asks once
    // about a full scan; the declined offer becomes the end.
    const ScanOutcome outcome = controller.RunScan(request, ui);
    EXPECT_EQ(outcome.end, ScanEnd::OfferFullScan);
    EXPECT_EQ(ui.offers, std::vector<ScanEnd>{ScanEnd::OfferFullScan});
    EXPECT_FALSE(outcome.message);
    ASSERT_GT(outcome.foundCount, 0);
    // All found files count as hidden by type, and HiddenFilesText shows that count after its
    // fixed label.
    EXPECT_EQ(outcome.hidden.byType, outcome.foundCount);
    EXPECT_EQ(HiddenFilesText(outcome.hidden),
              u"Скрыто удалённых файлов других типов: "_s + QString::number(outcome.foundCount));

    // Every type but a size no file has: hidden by size instead.
    request.formats = FormatChoices();
    request.admitAll = true;
    request.size.item = 4;
    request.size.start = 1;
    request.size.end = 2;
    request.size.unitItem = 2;  // 1 to 2 GiB
    // This time the size filter, not the type filter, removes the files, so the same count now
    // lands under bySize.
    const ScanOutcome sized = controller.RunScan(request, ui);
    EXPECT_EQ(sized.hidden.byType, 0);
    EXPECT_EQ(sized.hidden.bySize, sized.foundCount);
}

// The window says what the command line says: files left out for their
// type, their size or being still on the card.
TEST(ScanController, HiddenFilesTextNamesEveryReason) {
    // Each case pairs counts (by type, by size, still on the card) with the line expected for
    // them.
    struct Case {
        HiddenCounts hidden;
        QString text;
    };
    const Case cases[] = {
        {{}, QString()},
        {{2, 0, 0}, u"Скрыто удалённых файлов других типов: 2"_s},
        {{0, 0, 5}, u"Не показано найденных файлов, которые ещё есть на карте: 5"_s},
        {{1, 3, 4},
         u"Скрыто удалённых файлов других типов: 1; Скрыто удалённых файлов другого размера: 3; "
         u"Не показано найденных файлов, которые ещё есть на карте: 4"_s},
    };
    // All-zero counts give an empty string; each non-zero count adds its phrase in type, size,
    // card order, joined by "; ".
    for (const Case& c : cases) EXPECT_EQ(HiddenFilesText(c.hidden), c.text);
}

TEST(ScanController, CancelDuringTheScan) {
    // A full scan of 256 MiB cannot finish before the first poll, so the
    // cancel always lands while the worker runs.
    QTemporaryDir dir;
    // 256 << 20 is 268435456 bytes of zeros with no file system, which is why the request uses
    // full mode.
    const QString image = MakeImage(dir, "blank.img", 256 << 20);
    ScanController controller;
    Recorder ui;
    // Cancels on every poll, so both this scan and the next one are stopped early.
    ui.onMessages = [&] { controller.CancelScan(); };
    const ScanOutcome outcome = controller.RunScan(Request(image, ScanMode::Full), ui);
    EXPECT_EQ(outcome.end, ScanEnd::Cancelled);
    EXPECT_TRUE(controller.ScanCancelled());
    EXPECT_EQ(controller.catalogue().CatalogueCount(), 0);
    // A cancelled scan leaves the catalogue empty and keeps no elapsed-time text.
    EXPECT_TRUE(controller.Labels().ElapsedText().isEmpty());

    // The command line's Ctrl-C keeps what a full scan found so far.
    ScanRequest keep = Request(image, ScanMode::Full);
    keep.keepPartialResults = true;
    // With keepPartialResults the same cancel marks the outcome interrupted, and its end is
    // something other than Cancelled.
    const ScanOutcome kept = controller.RunScan(keep, ui);
    EXPECT_TRUE(kept.interrupted);
    EXPECT_NE(kept.end, ScanEnd::Cancelled);
}

TEST(ScanController, WhatFollowsAScanThatAdmitsNothing) {
    QTemporaryDir dir;
    const struct {
        const char* name;
        qint64 size;
        const char* mkfs;
        ScanEnd end;
        QString fileSystem;
        bool nothingFoundMessage;
    } cases[] = {
        {"zeros.img", 1 << 20, nullptr, ScanEnd::OfferFullScan, QString(), false},
        {"empty-ntfs.img", 16 << 20, "mkntfs", ScanEnd::NothingFound, u"NTFS"_s, true},
        {"exfat.img", 16 << 20, "mkfs.exfat", ScanEnd::OfferFullScan, u"exFAT"_s, false},
        {"ext2.img", 4 << 20, "mkfs.ext2", ScanEnd::NoFastScan, u"ext2"_s, false},
    };
    // Each case gets a fresh controller and recorder, so the offer count belongs to that image
    // alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString image = MakeImage(dir, c.name, c.size, c.mkfs);
        // A missing mkfs tool fails the case rather than skipping it.
        if (image.isEmpty()) {
            ADD_FAILURE() << "could not make " << c.name;
            continue;
        }
        ScanController controller;
        Recorder ui;
        const ScanOutcome outcome = controller.RunScan(Request(image), ui);
        EXPECT_EQ(outcome.end, c.end);
        EXPECT_EQ(outcome.fileSystemName, c.fileSystem);
        EXPECT_EQ(outcome.message.has_value(), c.nothingFoundMessage);
        if (c.nothingFoundMessage) {
            EXPECT_EQ(*outcome.message, StringId::MSG_INF_NOFOUNDFILESFULLSCAN);
        }
        // OfferFullScan and NoFastScan each ask once; NothingFound on the empty NTFS image reports
        // a message and asks nothing.
        const bool offered = c.end == ScanEnd::OfferFullScan || c.end == ScanEnd::NoFastScan;
        EXPECT_EQ(ui.offers.size(), offered ? 1u : 0u);
    }
}

TEST(ScanController, AcceptedOfferRunsTheFullScan) {
    REQUIRE_FIXTURE(image, "fat16.img");
    ScanController controller;
    Recorder ui;
    ui.answerFullScan = true;
    ScanRequest request = Request(image);
    request.formats = Only({Format::Mkv});
    // Accepting the offer makes the controller rerun in full mode. The outcome carries that
    // changed request, and since there is still no MKV it ends as NothingFound.
    const ScanOutcome outcome = controller.RunScan(request, ui);
    EXPECT_EQ(ui.offers.size(), 1u);
    EXPECT_EQ(outcome.request.mode, ScanMode::Full);
    EXPECT_EQ(controller.LastMode(), ScanMode::Full);
    EXPECT_EQ(outcome.end, ScanEnd::NothingFound);
    EXPECT_EQ(outcome.message, StringId::MSG_INF_NOFOUNDFILESFULLSCAN);
}

TEST(ScanController, SourcesThatCannotBeRead) {
    ScanController controller;
    Recorder ui;
    // A path that does not exist and a plain folder both stop before any scan, with the cause
    // given in sourceProblem.
    const ScanOutcome missing = controller.RunScan(Request(u"/no/such/image.img"_s), ui);
    EXPECT_EQ(missing.end, ScanEnd::CannotOpen);
    EXPECT_EQ(missing.sourceProblem, SourceProblem::NotFound);
    QTemporaryDir dir;
    const ScanOutcome folder = controller.RunScan(Request(dir.path()), ui);
    EXPECT_EQ(folder.end, ScanEnd::CannotOpen);
    EXPECT_EQ(folder.sourceProblem, SourceProblem::NotAVolume);
    EXPECT_TRUE(ui.offers.empty());
}

TEST(ScanController, FullScanStopsAtTheFoundFilesBound) {
    // A valid 8 x 8 BMP at the start of every sector, as a hostile image
    // holds them: the scan stops adding at the bound and says so.
    QTemporaryDir dir;
    const QString image = dir.filePath(u"bmps.img"_s);
    // Each copy starts with a 14-byte file header (total size, a reserved zero, pixel offset 54),
    // followed by a 40-byte info header for 8 x 8 pixels, one plane, 24 bits.
    QByteArray bmp = QByteArray("BM", 2);
    auto le = [&bmp](quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i) bmp.append(char((value >> (8 * i)) & 0xFF));
    };
    // 8 x 8 pixels at 3 bytes each is 192 bytes; a row is 24 bytes, already a multiple of four, so
    // no row padding is needed.
    const int pixels = 8 * 8 * 3;
    le(54 + pixels, 4), le(0, 4), le(54, 4);
    le(40, 4), le(8, 4), le(8, 4), le(1, 2), le(24, 2), le(0, 4), le(pixels, 4), le(2835, 4), le(2835, 4), le(0, 4),
        le(0, 4);
    for (int i = 0; i < pixels; ++i) bmp.append(char(i * 37));
    // 54 + 192 = 246 bytes, padded with zeros to one 512-byte sector.
    bmp.append(QByteArray(512 - bmp.size(), '\0'));
    QFile file(image);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 256 sectors give a 128 KiB image with one BMP starting in each sector.
    for (int i = 0; i < 256; ++i) file.write(bmp);
    file.close();

    ScanController controller;
    Recorder ui;
    ScanRequest request = Request(image, ScanMode::Full);
    request.formats = Only({Format::Bmp});
    const ScanOutcome whole = controller.RunScan(request, ui);
    ASSERT_EQ(whole.foundCount, 256);
    EXPECT_FALSE(whole.capped);
    // Lowering the bound to 100 on the same engine makes the next scan stop adding at 100 files,
    // set capped, and still end with results.
    controller.engine().SetFoundFilesBound(100);
    const ScanOutcome capped = controller.RunScan(request, ui);
    EXPECT_TRUE(capped.capped);
    EXPECT_EQ(capped.foundCount, 100);
    EXPECT_EQ(capped.end, ScanEnd::Results);
    EXPECT_EQ(controller.catalogue().CatalogueCount(), 100);
}
