#include "core/scan.h"
#include "core/volume_probe.h"

#include "core/test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace vormand;
using namespace Qt::StringLiterals;

namespace {

// Records what the scan asked of the window.
class Recorder : public ScanFrontEnd {
public:
    std::function<void()> onMessages;
    bool answerFullScan = false;
    int askedFullScan = 0;
    int cancelledShown = 0;
    int optionsPage = 0;
    std::vector<StringId> information;
    std::optional<bool> badFilter;
    std::optional<ScanPresentation> presentation;
    int progressCalls = 0;
    int lastPercent = -1;

    void ProcessMessages() override {
        if (onMessages) onMessages();
    }
    void ShowScanProgress(int percent, const TimeLabels&) override {
        ++progressCalls;
        lastPercent = percent;
    }
    void ShowBadFilter(bool shown) override { badFilter = shown; }
    void ScanWasCancelled() override { ++cancelledShown; }
    void ShowInformation(StringId message) override { information.push_back(message); }
    void GoToOptionsPage() override { ++optionsPage; }
    bool AskFullScan() override {
        ++askedFullScan;
        return answerFullScan;
    }
    void PresentResults(const ScanPresentation& p) override { presentation = p; }
};

FormatChoices Only(std::initializer_list<Format> formats) {
    FormatChoices choices;
    choices.checked.fill(false);
    for (Format f : formats) choices.Set(f, true);
    return choices;
}

}  // namespace

TEST(ScanController, FastScanOfAFatCardAndRefilter) {
    REQUIRE_FIXTURE(image, "fat32.img");
    ScanController controller;
    Recorder ui;
    ASSERT_TRUE(controller.RunScan(image, false, ScanMode::Fast, ui));
    EXPECT_EQ(controller.FileSystemKind(), kFsFat32);
    EXPECT_GT(controller.FoundCount(), 0);
    EXPECT_EQ(controller.catalogue().CatalogueCount(), controller.FoundCount());
    EXPECT_EQ(ui.askedFullScan, 0);
    EXPECT_EQ(ui.lastPercent, 100);
    ASSERT_TRUE(ui.presentation);
    EXPECT_TRUE(ui.presentation->nextEnabled);
    EXPECT_TRUE(ui.presentation->switchToPreviewOrder);  // the photos carry thumbnails
    EXPECT_TRUE(ui.presentation->showFullScanHint);
    EXPECT_FALSE(*ui.badFilter);
    const Restoring& first = controller.catalogue().Entries().front();
    EXPECT_TRUE(first.Restore);

    // A refilter reads the same handle again; thumbnails stay the engine's bytes.
    const uint8_t* thumbnail = nullptr;
    for (const Restoring& entry : controller.catalogue().Entries())
        if (entry.IsEXIF) thumbnail = entry.ThumbPointer;
    ASSERT_NE(thumbnail, nullptr);
    controller.formats = Only({Format::Txt});
    Recorder again;
    ASSERT_TRUE(controller.RunScan(image, true, ScanMode::Fast, again));
    EXPECT_TRUE(controller.engine().IsOpen());
    for (const Restoring& entry : controller.catalogue().Entries()) EXPECT_EQ(entry.FileExt.toUpper(), u"TXT"_s);
    EXPECT_FALSE(again.presentation->switchToPreviewOrder);
    EXPECT_TRUE(again.presentation->sortAfterFill);

    controller.formats = Only({Format::Jpeg});
    ASSERT_TRUE(controller.RunScan(image, true, ScanMode::Fast, again));
    bool same = false;
    for (const Restoring& entry : controller.catalogue().Entries()) same = same || entry.ThumbPointer == thumbnail;
    EXPECT_TRUE(same);

    // A filter that leaves nothing: the notice, no full-scan offer on a refilter.
    controller.formats = Only({Format::Mp3});
    controller.filterActive = true;
    Recorder empty;
    EXPECT_FALSE(controller.RunScan(image, true, ScanMode::Fast, empty));
    EXPECT_TRUE(*empty.badFilter);
    EXPECT_EQ(empty.askedFullScan, 0);

    controller.CloseEngine();
    EXPECT_FALSE(controller.engine().IsOpen());
    EXPECT_EQ(controller.catalogue().CatalogueCount(), 0);
}

TEST(ScanController, NothingAdmittedOnFatOffersTheFullScan) {
    REQUIRE_FIXTURE(image, "fat16.img");
    ScanController controller;
    controller.formats = Only({Format::Mkv});
    Recorder ui;
    EXPECT_FALSE(controller.RunScan(image, false, ScanMode::Fast, ui));
    EXPECT_EQ(ui.askedFullScan, 1);
    EXPECT_EQ(ui.optionsPage, 1);
    EXPECT_TRUE(ui.information.empty());
}

TEST(ScanController, CancelDuringTheScan) {
    // A full scan of 256 MiB cannot finish before the first poll, so the
    // cancel always lands while the worker runs (a fast scan of a fixture
    // may end before the poll loop looks).
    QTemporaryDir dir;
    const QString image = dir.filePath(u"blank.img"_s);
    QFile file(image);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.resize(256 << 20);
    file.close();
    ScanController controller;
    controller.keepPartialResults = false;
    Recorder ui;
    ui.onMessages = [&] { controller.CancelScan(); };
    EXPECT_FALSE(controller.RunScan(image, false, ScanMode::Full, ui));
    EXPECT_TRUE(controller.ScanCancelled());
    EXPECT_EQ(ui.cancelledShown, 1);
    EXPECT_EQ(controller.catalogue().CatalogueCount(), 0);
    EXPECT_FALSE(ui.presentation);
}

TEST(ScanController, AVolumeWithoutFileSystemOffersTheFullScan) {
    QTemporaryDir dir;
    const QString image = dir.filePath(u"zeros.img"_s);
    QFile file(image);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1 << 20, '\0'));
    file.close();
    ScanController controller;
    Recorder ui;
    EXPECT_FALSE(controller.RunScan(image, false, ScanMode::Fast, ui));
    EXPECT_FALSE(controller.engine().IsOpen());
    EXPECT_EQ(ui.askedFullScan, 1);
}

TEST(ScanController, EmptyNtfsSaysNothingFoundWithoutOffer) {
    const QString mkntfs = QStandardPaths::findExecutable(u"mkntfs"_s, {u"/usr/sbin"_s, u"/sbin"_s, u"/usr/bin"_s});
    if (mkntfs.isEmpty()) GTEST_SKIP() << "mkntfs missing";
    QTemporaryDir dir;
    const QString image = dir.filePath(u"ntfs.img"_s);
    QFile file(image);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.resize(16 << 20);
    file.close();
    QProcess make;
    make.start(mkntfs, {u"-q"_s, u"-F"_s, u"-f"_s, image});
    ASSERT_TRUE(make.waitForFinished(60000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();

    ScanController controller;
    Recorder ui;
    EXPECT_FALSE(controller.RunScan(image, false, ScanMode::Fast, ui));
    EXPECT_EQ(controller.FileSystemKind(), kFsNtfs);
    EXPECT_EQ(ui.askedFullScan, 0);
    ASSERT_EQ(ui.information.size(), 1u);
    EXPECT_EQ(ui.information[0], StringId::MSG_INF_NOFOUNDFILESFULLSCAN);
    EXPECT_EQ(ui.optionsPage, 1);
}
