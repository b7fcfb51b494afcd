// SPDX-License-Identifier: GPL-3.0-or-later
// The wizard's road without a window: pages, Back, sources, scan ends,
// restore targets through the write gate, and the button bar.
#include "core/sources/volume_probe.h"
#include "core/texts/string_table.h"
#include "core/texts/texts.h"
#include "core/session/wizard_controller.h"
#include "qt_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <functional>

#include <unistd.h>

using namespace vormand;
using namespace Qt::StringLiterals;

namespace {

bool RunTool(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool Has(const char* tool) { return RunTool(u"sh"_s, {u"-c"_s, u"command -v "_s + QString::fromLatin1(tool)}); }

QString FixturePath(const QString& relative) {
    const QByteArray root = qgetenv("KOLVEX_FIXTURES_DIR");
    const QString path = QString::fromLocal8Bit(root) + u'/' + relative;
    return root.isEmpty() || !QFile::exists(path) ? QString() : path;
}

// A controller over no system drives: only the sources a test adds.
class WizardControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        QDir().mkpath(dir_.filePath(u"sys"_s));
        drives_.sysfsRoot = dir_.filePath(u"sys"_s);
        drives_.devRoot = dir_.filePath(u"dev"_s);
        drives_.mountInfoPath = dir_.filePath(u"mountinfo"_s);
        drives_.useUDisks = false;
        // The working folder for the disc and FTP targets lies in the test's folder.
        store_ = std::make_unique<QSettings>(dir_.filePath(u"Vormand.conf"_s), QSettings::IniFormat);
        store_->setValue(u"FilesAppFolder"_s, dir_.filePath(u"work"_s));
        wizard_.LoadSettings(*store_, QDate(2026, 12, 13));
    }
    QString Path(const QString& name) const { return dir_.filePath(name); }
    QString Copy(const QString& fixture, const QString& name) {
        const QString to = Path(name);
        QFile::copy(fixture, to);
        return to;
    }
    // Walks from the welcome page onto the drive page with `source` added.
    void OnDrivePage(const QString& source) {
        ASSERT_EQ(wizard_.AddSource(source), WizardController::SourceAdded::Added);
        ASSERT_EQ(wizard_.Next(), PageSelectDrive);
        wizard_.OfferDrives();
    }
    void ToTargets() {
        wizard_.GoTo(PageOptions);
        ASSERT_EQ(wizard_.Next(), PageProgress);
        wizard_.BeginScan(ScanMode::Fast, FormatChoices(), SizeChoice());
        ScanOutcome found;
        found.end = ScanEnd::Results;
        found.admitted = 1;
        EXPECT_EQ(wizard_.ScanEnded(found).kind, WizardController::ScanVerdict::Kind::Results);
        ASSERT_EQ(wizard_.Page(), PageResults);
        ASSERT_EQ(wizard_.Next(), PageSelectPath);
    }

    std::unique_ptr<QCoreApplication> app_ = CoreApplicationIfNone();
    QTemporaryDir dir_;
    // Kept by the controller's delivery session.
    std::unique_ptr<QSettings> store_;
    DriveEnumerator drives_;
    WizardController wizard_{drives_};
};

TEST_F(WizardControllerTest, FatRoadForwardAndBackFromEachPage) {
    REQUIRE_FIXTURE(fat16, "fat16.img");
    const QString card = Copy(fat16, u"card.img"_s);
    OnDrivePage(card);
    EXPECT_EQ(wizard_.SelectedDisk(), card);
    EXPECT_EQ(wizard_.FileSystemKind(), kFsFat16);

    // The road: each page, its step circle (nine for FAT with a folder
    // target), what Next says there, and where Back leads.
    struct Step {
        int page;
        StringId next;
        bool nextEnabled;
        int backTo;  // -1: no Back
    };
    const Step road[] = {
        {PageSelectDrive, StringId::CAPTION_NEXT, true, PageWelcome},
        {PageMode, StringId::CAPTION_NEXT, false, PageSelectDrive},  // the mode buttons go on
        {PageOptions, StringId::CAPTION_SCAN, true, PageMode},
        {PageProgress, StringId::CAPTION_CANCEL, true, -1},
        {PageResults, StringId::CAPTION_RESTORE, true, PageOptions},
        {PageSelectPath, StringId::CAPTION_RESTORE, false, PageResults},  // the target buttons go on
        {PageSaving, StringId::CAPTION_CANCEL, true, -1},
    };
    for (const Step& step : road) {
        SCOPED_TRACE(step.page);
        wizard_.GoTo(step.page);
        EXPECT_EQ(wizard_.Steps().count, 9);
        EXPECT_EQ(wizard_.Steps().current, step.page);
        const ButtonBar bar = wizard_.Buttons({}, false);
        EXPECT_EQ(bar.nextText, step.next);
        EXPECT_EQ(bar.nextEnabled, step.nextEnabled);
        EXPECT_EQ(bar.backVisible, step.backTo >= 0);
        // The preview button: on the results page, once a file is selected.
        EXPECT_EQ(bar.thirdVisible, step.page == PageResults);
        EXPECT_EQ(wizard_.Buttons({}, true).thirdEnabled, step.page == PageResults);
        const std::optional<WizardController::BackStep> back = wizard_.Back();
        ASSERT_EQ(back.has_value(), step.backTo >= 0);
        if (!back) continue;
        EXPECT_EQ(back->page, step.backTo);
        EXPECT_EQ(wizard_.Page(), step.backTo);
        EXPECT_EQ(back->enterDrivePage, step.backTo == PageSelectDrive);
    }
    // Only Back from the results asks: they are dropped.
    for (int page = PageWelcome; page < kWizardPageCount; ++page) {
        wizard_.GoTo(page);
        EXPECT_EQ(wizard_.BackQuestion().has_value(), page == PageResults) << page;
    }

    // Forward: the mode page for FAT, whose buttons go on; the Next button does not pass the targets.
    wizard_.GoTo(PageSelectDrive);
    EXPECT_EQ(wizard_.Next(), PageMode);
    EXPECT_FALSE(wizard_.Buttons({}, false).nextEnabled);
    EXPECT_EQ(wizard_.ChooseMode(true), PageOptions);
    EXPECT_TRUE(wizard_.FullScan());
    EXPECT_EQ(wizard_.ChooseMode(false), std::nullopt);  // only from the mode page
    ToTargets();
    EXPECT_EQ(wizard_.Next(), std::nullopt);
    EXPECT_EQ(wizard_.Page(), PageSelectPath);

    // Restore into a folder: saving page, then the final page, then a new search.
    const QString chosen = Path(u"out"_s);
    ASSERT_TRUE(QDir().mkpath(chosen));
    const auto step = wizard_.ChooseTarget(RestoreTarget::Folder, chosen, false, QDate(2026, 12, 13));
    ASSERT_EQ(step.kind, WizardController::TargetStep::Kind::Restore);
    EXPECT_EQ(wizard_.Page(), PageSaving);
    EXPECT_TRUE(wizard_.RestFolder().startsWith(chosen + u'/'));
    EXPECT_TRUE(QDir(wizard_.RestFolder()).exists());
    QFile file(wizard_.RestFolder() + u"a.jpg"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("jpeg") == 4);
    file.close();
    // Each failed file is named with its reason; the general guesses only
    // where no reason is known.
    const QString full = QString::fromLocal8Bit(std::strerror(ENOSPC));
    const auto told = wizard_.RestoreFinished(
            true, {{wizard_.RestFolder() + u"b.jpg"_s, u"write the target: "_s + full}, {wizard_.RestFolder() + u"c.jpg"_s, {}}});
    ASSERT_TRUE(told.notice.has_value());
    EXPECT_TRUE(told.notice->text.contains(u"b.jpg: write the target: "_s + full)) << told.notice->text.toStdString();
    EXPECT_TRUE(told.notice->text.contains(u"c.jpg"_s));
    EXPECT_FALSE(told.notice->text.contains(wizard_.RestFolder()));
    const auto finish = wizard_.RestoreFinished(true);
    EXPECT_EQ(finish.page, PageFinal);
    EXPECT_TRUE(finish.someFilesFailed);
    ASSERT_TRUE(finish.notice.has_value());
    EXPECT_EQ(finish.notice->text, Str(StringId::MSG_FOUND_EMPTY_FILES));
    EXPECT_EQ(finish.summary, RestoreSummaryText(1, 4));
    EXPECT_EQ(wizard_.Steps().current, wizard_.Steps().count - 1);
    EXPECT_EQ(wizard_.RestFolderUrl(), QUrl::fromLocalFile(wizard_.RestFolder()));
    EXPECT_EQ(wizard_.Buttons({}, false).thirdText, StringId::CAPTION_NEW_SEARCH);
    EXPECT_EQ(wizard_.GuardOnNext({}).kind, NextGuard::Kind::Close);
    wizard_.NewSearch();
    EXPECT_EQ(wizard_.Page(), PageWelcome);
    EXPECT_EQ(wizard_.Target(), RestoreTarget::None);
}

TEST_F(WizardControllerTest, CancelledFolderRestoreLeavesNoEmptyFolder) {
    REQUIRE_FIXTURE(fat16, "fat16.img");
    OnDrivePage(Copy(fat16, u"card.img"_s));
    ToTargets();
    // The dialog cancelled: nothing chosen, nothing made.
    EXPECT_EQ(wizard_.ChooseTarget(RestoreTarget::Folder, QString(), false, QDate(2026, 12, 13)).kind,
              WizardController::TargetStep::Kind::Cancelled);
    EXPECT_EQ(wizard_.Page(), PageSelectPath);
    const QString chosen = Path(u"out"_s);
    ASSERT_TRUE(QDir().mkpath(chosen));
    ASSERT_EQ(wizard_.ChooseTarget(RestoreTarget::Folder, chosen, false, QDate(2026, 12, 13)).kind,
              WizardController::TargetStep::Kind::Restore);
    const QString made = wizard_.RestFolder();
    wizard_.RestoreCancelled();
    EXPECT_EQ(wizard_.Page(), PageSelectPath);
    EXPECT_FALSE(QDir(made).exists());
    EXPECT_TRUE(QDir(chosen).exists());
}

// A card without a file system, and the whole-disk entry of a partitioned
// image: only the full scan finds anything there, so the options page
// follows with it chosen.
TEST_F(WizardControllerTest, SourcesWithoutAFileSystemGoToTheFullScan) {
    const QString blank = Path(u"blank.img"_s);
    {
        QFile file(blank);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray photo(1 << 20, '\0');
        photo.replace(4096, 4, "\xFF\xD8\xFF\xE0");
        ASSERT_EQ(file.write(photo), photo.size());
    }
    wizard_.SetFullScan(false);  // the last run's choice
    OnDrivePage(blank);
    EXPECT_EQ(wizard_.FileSystemKind(), kFsUnknown);
    EXPECT_EQ(wizard_.GuardOnNext({}).kind, NextGuard::Kind::None);
    EXPECT_EQ(wizard_.CheckSelectedSource(), WizardController::SourceCheck::Readable);
    EXPECT_EQ(wizard_.Next(), PageOptions);
    EXPECT_TRUE(wizard_.FullScan());
    // Back: the drive page with the card still chosen; once it is gone, nothing is.
    EXPECT_EQ(wizard_.Back()->page, PageSelectDrive);
    EXPECT_EQ(wizard_.SelectedDisk(), blank);
    ASSERT_EQ(wizard_.Next(), PageOptions);
    ASSERT_TRUE(QFile::remove(blank));
    EXPECT_EQ(wizard_.Back()->page, PageSelectDrive);
    EXPECT_TRUE(wizard_.SelectedDisk().isEmpty());
    EXPECT_EQ(wizard_.CheckSelectedSource(), WizardController::SourceCheck::Vanished);

    const QString fixture = FixturePath(u"partitions/mbr-logical.img"_s);
    if (fixture.isEmpty()) GTEST_SKIP() << "partition fixtures not generated";
    const QString disk = Copy(fixture, u"disk.img"_s);
    ASSERT_EQ(wizard_.AddSource(disk), WizardController::SourceAdded::Added);
    const WizardController::DriveOffer offer = wizard_.OfferDrives();
    QStringList offered;
    for (const DriveInfo& drive : offer.drives) offered << drive.device;
    EXPECT_EQ(offered, (QStringList{disk + u"/p1"_s, disk + u"/p5"_s, disk}));
    EXPECT_EQ(offer.selected, disk + u"/p1"_s);  // a partition first: the fast scan has a volume
    EXPECT_EQ(wizard_.Next(), PageMode);
    wizard_.GoTo(PageSelectDrive);
    wizard_.Select(disk);
    wizard_.SetFullScan(false);
    EXPECT_EQ(wizard_.Next(), PageOptions);
    EXPECT_TRUE(wizard_.FullScan());
    EXPECT_EQ(wizard_.Steps().count, 9);
}

TEST_F(WizardControllerTest, SourcesThatCannotBeAdded) {
    EXPECT_EQ(wizard_.AddSource(Path(u"missing.img"_s)), WizardController::SourceAdded::NotADisk);
    EXPECT_EQ(wizard_.AddSource(dir_.path()), WizardController::SourceAdded::NotADisk);
    if (::geteuid() == 0) return;  // root reads any file
    const QString locked = Path(u"locked.img"_s);
    QFile file(locked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(1 << 20));
    file.close();
    ASSERT_TRUE(file.setPermissions(QFile::WriteOwner));
    EXPECT_EQ(wizard_.AddSource(locked), WizardController::SourceAdded::NoAccess);
    EXPECT_TRUE(wizard_.NoAccessText(locked).contains(locked));
}

// The source holds the temporary folder: the restore's and the preview's
// copies would land on it, so Next asks first.
TEST_F(WizardControllerTest, SourceHoldingTheTemporaryFolderIsAskedAbout) {
    QDir().mkpath(Path(u"sys/fakedisk"_s));
    QDir().mkpath(Path(u"dev"_s));
    QFile dev(Path(u"sys/fakedisk/dev"_s));
    ASSERT_TRUE(dev.open(QIODevice::WriteOnly) && dev.write("7:99\n") > 0);
    dev.close();
    QFile node(Path(u"dev/fakedisk"_s));
    ASSERT_TRUE(node.open(QIODevice::WriteOnly));
    node.close();
    QFile mounts(Path(u"mountinfo"_s));
    ASSERT_TRUE(mounts.open(QIODevice::WriteOnly) && mounts.write("21 1 7:99 / / rw - ext4 /dev/fakedisk rw\n") > 0);
    mounts.close();
    wizard_.GoTo(PageSelectDrive);
    wizard_.Select(Path(u"dev/fakedisk"_s));
    const NextGuard guard = wizard_.GuardOnNext({});
    EXPECT_EQ(guard.kind, NextGuard::Kind::Question);
    EXPECT_EQ(guard.message, StringId::MSG_TEMP_DISK);
    REQUIRE_FIXTURE(fat16, "fat16.img");
    wizard_.Select(fat16);
    EXPECT_EQ(wizard_.GuardOnNext({}).kind, NextGuard::Kind::None);
}

QStringList FilesBelow(const QString& folder) {
    QStringList files;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
        files << it.next();
    return files;
}

// Waits, without running the event loop, until a restored file is in place:
// the restore's session hears of nothing meanwhile, so it still runs for the
// wizard even when the worker has written everything.
bool SomeFileRestoredBelow(const QString& folder) {
    for (int i = 0; i < 6000; ++i) {
        for (const QString& path : FilesBelow(folder))
            if (!path.endsWith(u".part"_s) && !QFileInfo(path).fileName().startsWith(u'.')) return true;
        QThread::msleep(10);
    }
    return false;
}

// A restore stopped by the user keeps nothing it wrote, whether its Cancel
// button or closing the window stops it; both ask first.
TEST_F(WizardControllerTest, StoppingARestoreAsksAndKeepsNothingItWrote) {
    REQUIRE_FIXTURE(fat16, "fat16.img");
    const auto app = CoreApplicationIfNone();
    bool scanned = false;
    int ended = 0;
    int cancelled = 0;
    QObject::connect(&wizard_, &WizardController::scanEnded, [&] { scanned = true; });
    QObject::connect(&wizard_, &WizardController::restoreEnded, [&] { ++ended; });
    QObject::connect(&wizard_, &WizardController::restoreCancelled, [&] { ++cancelled; });
    OnDrivePage(Copy(fat16, u"card.img"_s));
    ASSERT_EQ(wizard_.Next(), PageMode);
    ASSERT_EQ(wizard_.ChooseMode(false), PageOptions);
    ASSERT_EQ(wizard_.Next(), PageProgress);
    ASSERT_TRUE(wizard_.StartScan(ScanMode::Fast, FormatChoices(), SizeChoice()));
    ASSERT_TRUE(RunUntil([&] { return scanned; }));
    ASSERT_EQ(wizard_.Page(), PageResults);
    wizard_.Found().SetAllMarks(true);
    ASSERT_GT(wizard_.Found().CountMarked(), 0);
    ASSERT_EQ(wizard_.Next(), PageSelectPath);
    const QString chosen = Path(u"out"_s);
    ASSERT_TRUE(QDir().mkpath(chosen));
    const auto start = [&] {
        const auto step = wizard_.ChooseTarget(RestoreTarget::Folder, chosen, false, QDate(2026, 12, 13));
        return step.kind == WizardController::TargetStep::Kind::Restore && wizard_.StartRestore(step.options);
    };

    // The Cancel button: Yes leads back to the targets, and neither a file
    // nor the dated folder made for the restore is left.
    ASSERT_TRUE(start());
    ASSERT_TRUE(SomeFileRestoredBelow(chosen));
    const NextGuard guard = wizard_.GuardOnNext({});
    EXPECT_EQ(guard.kind, NextGuard::Kind::CancelRestore);
    EXPECT_EQ(guard.message, StringId::MSG_INF_CANCELRESTORE);
    ASSERT_TRUE(wizard_.CancelRestore());
    ASSERT_TRUE(RunUntil([&] { return cancelled > 0; }));
    EXPECT_EQ(wizard_.Page(), PageSelectPath);
    EXPECT_TRUE(QDir(chosen).isEmpty()) << FilesBelow(chosen).join(u", "_s).toStdString();

    // Closing the window: Yes cancels the restore, and the window that is
    // going hears of no end.
    ASSERT_TRUE(start());
    ASSERT_TRUE(SomeFileRestoredBelow(chosen));
    EXPECT_EQ(wizard_.CloseQuestion(false), StringId::MSG_INF_CANCELRESTORE);
    wizard_.Closing(true);
    ASSERT_TRUE(RunUntil([&] { return !wizard_.RestoreRunning(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(FilesBelow(chosen), QStringList());
}

TEST_F(WizardControllerTest, ScanEndsLeadOn) {
    using Kind = WizardController::ScanVerdict::Kind;
    REQUIRE_FIXTURE(fat16, "fat16.img");
    OnDrivePage(fat16);
    struct Case {
        ScanEnd end;
        Kind kind;
        int page;
        bool message;
    };
    const Case cases[] = {
        {ScanEnd::Results, Kind::Results, PageResults, false},
        {ScanEnd::OfferFullScan, Kind::OfferFullScan, PageProgress, true},
        {ScanEnd::NoFastScan, Kind::OfferFullScan, PageProgress, true},
        {ScanEnd::NothingFound, Kind::Options, PageOptions, true},
        {ScanEnd::CannotOpen, Kind::Options, PageOptions, true},
        {ScanEnd::Cancelled, Kind::Options, PageOptions, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.end));
        wizard_.GoTo(PageProgress);
        ScanOutcome outcome;
        outcome.end = c.end;
        const auto verdict = wizard_.ScanEnded(outcome);
        EXPECT_EQ(verdict.kind, c.kind);
        EXPECT_EQ(wizard_.Page(), c.page);
        EXPECT_EQ(verdict.message.has_value(), c.message);
    }
    // A source that cannot be read is named; a capped scan says how many it found.
    ScanOutcome unreadable;
    unreadable.end = ScanEnd::CannotOpen;
    EXPECT_TRUE(wizard_.ScanEnded(unreadable).message->contains(fat16));
    ScanOutcome capped;
    capped.end = ScanEnd::Results;
    capped.capped = true;
    capped.foundCount = 123456;
    EXPECT_TRUE(wizard_.ScanEnded(capped).message->contains(u"123456"_s));
    // The full scan offered: Yes stays on the progress page with the full scan, No goes back.
    wizard_.SetFullScan(false);
    wizard_.GoTo(PageProgress);
    wizard_.FullScanOffered(true);
    EXPECT_EQ(wizard_.Page(), PageProgress);
    EXPECT_TRUE(wizard_.FullScan());
    wizard_.FullScanOffered(false);
    EXPECT_EQ(wizard_.Page(), PageOptions);
    // The hint on the results page starts the full scan.
    wizard_.GoTo(PageResults);
    wizard_.SetFullScan(false);
    wizard_.StartFullScanFromResults();
    EXPECT_EQ(wizard_.Page(), PageProgress);
    EXPECT_TRUE(wizard_.FullScan());
    // The preview's names: the FAT directory's after a fast scan, except of NTFS.
    EXPECT_TRUE(WizardController::PreviewUsesFatNames(kFsFat32, ScanMode::Fast));
    EXPECT_FALSE(WizardController::PreviewUsesFatNames(kFsFat32, ScanMode::Full));
    EXPECT_FALSE(WizardController::PreviewUsesFatNames(kFsNtfs, ScanMode::Fast));
    EXPECT_TRUE(WizardController::PreviewUsesFatNames(kFsExFat, ScanMode::Fast));
}

// Disc and FTP: the working folder is restored into once, the delivery
// page's button follows the work, Back keeps the files for another try.
TEST_F(WizardControllerTest, DeliveryTargetsAndTheirButtons) {
    REQUIRE_FIXTURE(fat16, "fat16.img");
    OnDrivePage(Copy(fat16, u"card.img"_s));
    ToTargets();
    const auto restore = wizard_.ChooseTarget(RestoreTarget::Disc, QString(), false, QDate(2026, 12, 13));
    ASSERT_EQ(restore.kind, WizardController::TargetStep::Kind::Restore);
    EXPECT_TRUE(restore.options.created);  // only what the restore makes is cleared later
    EXPECT_TRUE(wizard_.RestFolder().startsWith(Path(u"work"_s)));
    QFile file(wizard_.RestFolder() + u"a.jpg"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("jpeg") == 4);
    file.close();
    const auto finish = wizard_.RestoreFinished(false);
    EXPECT_EQ(finish.page, PageFTPDVD);
    EXPECT_EQ(wizard_.InnerPage(), PageFilesDVD);
    // Ten circles with the delivery page; the final one is the last.
    EXPECT_EQ(wizard_.Steps().count, 10);

    struct Case {
        int inner;
        DeliveryFacts facts;
        bool nextEnabled;
        bool backVisible;
    };
    const Case cases[] = {
        {PageFilesDVD, {false, false, false}, false, true},  // no disc that takes the files
        {PageFilesDVD, {false, false, true}, true, true},
        {PageBurn, {false, true, false}, true, false},  // a running burn can be stopped
        {PageBurn, {false, false, false}, false, false},  // and the window cannot be closed meanwhile
        {PageFilesFTP, {false, false, false}, true, true},
        {PageFilesFTP, {true, false, false}, false, true},  // no second upload over a running one
        {PageFTP, {true, false, false}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inner);
        wizard_.SetInnerPage(c.inner);
        const ButtonBar bar = wizard_.Buttons(c.facts, false);
        EXPECT_EQ(bar.nextEnabled, c.nextEnabled);
        EXPECT_EQ(bar.backVisible, c.backVisible);
        EXPECT_EQ(bar.headerCloseEnabled, c.inner != PageBurn);
        EXPECT_EQ(wizard_.Back().has_value(), c.backVisible);
        if (c.backVisible) {
            EXPECT_EQ(wizard_.Page(), PageSelectPath);
            wizard_.GoTo(PageFTPDVD);
        }
    }
    // Back with the files still there: the next delivery sends them as they are.
    wizard_.SetInnerPage(PageFilesDVD);
    const auto back = wizard_.Back();
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(back->leaveDelivery);
    EXPECT_FALSE(wizard_.NeedRestoring());
    const QString folder = wizard_.RestFolder();
    EXPECT_EQ(wizard_.ChooseTarget(RestoreTarget::Ftp, QString(), false, QDate(2026, 12, 13)).kind,
              WizardController::TargetStep::Kind::Deliver);
    EXPECT_EQ(wizard_.RestFolder(), folder);
    EXPECT_TRUE(QFile::exists(folder + u"a.jpg"_s));
    EXPECT_EQ(wizard_.RestoreFinished(false).openCaption, StringId::CAPTION_FINAL_OPEN_FTP);
    EXPECT_EQ(wizard_.InnerPage(), PageFilesFTP);
    // Uploaded: the final page opens the server.
    wizard_.Delivered(u"ftp://192.0.2.7/photos/"_s);
    EXPECT_EQ(wizard_.Page(), PageFinal);
    EXPECT_EQ(wizard_.RestFolderUrl().scheme(), u"ftp"_s);
    EXPECT_FALSE(wizard_.RecountsFolder());
    // Back to the results: the next delivery restores afresh.
    wizard_.GoTo(PageSelectPath);
    wizard_.Back();
    EXPECT_TRUE(wizard_.NeedRestoring());
}

// The restore target on the scanned volume: the gate asks before anything
// is written there, and only Yes makes the folder. NTFS also skips the
// mode page, one step circle fewer.
TEST_F(WizardControllerTest, TargetOnTheSourceIsAskedFirst) {
    if (::geteuid() != 0 || !Has("mkntfs") || !Has("ntfs-3g")) GTEST_SKIP() << "needs root, mkntfs and ntfs-3g";
    const QString image = Path(u"ntfs.img"_s);
    {
        QFile file(image);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(16 << 20));
    }
    ASSERT_TRUE(RunTool(u"mkntfs"_s, {u"-F"_s, u"-Q"_s, u"-q"_s, image}));
    OnDrivePage(image);
    EXPECT_EQ(wizard_.FileSystemKind(), kFsNtfs);
    wizard_.SetFullScan(true);
    EXPECT_EQ(wizard_.Next(), PageOptions);
    EXPECT_FALSE(wizard_.FullScan());
    EXPECT_EQ(wizard_.Steps().count, 8);
    EXPECT_EQ(wizard_.Steps().current, 2);
    EXPECT_EQ(wizard_.Back()->page, PageSelectDrive);
    ASSERT_EQ(wizard_.Next(), PageOptions);

    const QString mnt = Path(u"mnt"_s);
    QDir().mkpath(mnt);
    ASSERT_TRUE(RunTool(u"ntfs-3g"_s, {u"-o"_s, u"noatime"_s, image, mnt}));
    struct Unmount {
        QString where;
        ~Unmount() { RunTool(u"umount"_s, {where}); }
    } unmount{mnt};
    ASSERT_TRUE(QDir().mkpath(mnt + u"/DCIM"_s));
    ToTargets();
    const QDate day(2026, 12, 13);
    const QStringList before = QDir(mnt + u"/DCIM"_s).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const auto asked = wizard_.ChooseTarget(RestoreTarget::Folder, mnt + u"/DCIM"_s, false, day);
    EXPECT_EQ(asked.kind, WizardController::TargetStep::Kind::AskOnSource);
    EXPECT_EQ(asked.message, Str(kRestoreOnSourceQuestion));
    EXPECT_EQ(wizard_.Page(), PageSelectPath);
    EXPECT_EQ(QDir(mnt + u"/DCIM"_s).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    // As the window puts it: No is the safe answer, and a No writes nothing.
    const std::optional<Question> question = wizard_.PressTarget(RestoreTarget::Folder, mnt + u"/DCIM"_s, day);
    ASSERT_TRUE(question);
    EXPECT_TRUE(question->safeIsNo);
    EXPECT_EQ(question->text, Str(kRestoreOnSourceQuestion));
    EXPECT_FALSE(question->Answered(false));
    EXPECT_EQ(wizard_.Target(), RestoreTarget::None);
    EXPECT_EQ(wizard_.Page(), PageSelectPath);
    EXPECT_EQ(QDir(mnt + u"/DCIM"_s).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    EXPECT_EQ(wizard_.ChooseTarget(RestoreTarget::Folder, Path(u"missing"_s), false, day).kind,
              WizardController::TargetStep::Kind::Cancelled);
    const auto yes = wizard_.ChooseTarget(RestoreTarget::Folder, mnt + u"/DCIM"_s, true, day);
    EXPECT_EQ(yes.kind, WizardController::TargetStep::Kind::Restore);
    EXPECT_TRUE(wizard_.RestFolder().startsWith(mnt + u"/DCIM/"_s));
    EXPECT_TRUE(QDir(wizard_.RestFolder()).exists());
}

TEST(WizardLinks, OnlyWebAddressesFromSettingsAndNoProgramsOpened) {
    QTemporaryDir dir;
    QSettings store(dir.filePath(u"Vormand.conf"_s), QSettings::IniFormat);
    const QUrl builtIn(Str(StringId::URL_SITE));
    const std::pair<QString, QUrl> stored[] = {
        {u"https://example.org/help"_s, QUrl(u"https://example.org/help"_s)},
        {u"file:///usr/bin/xterm"_s, builtIn},
        {u"javascript:alert(1)"_s, builtIn},
        {u"https://"_s, builtIn},
        {QString(), builtIn},
    };
    for (const auto& [value, expected] : stored) {
        store.setValue(u"UrlSite"_s, value);
        EXPECT_EQ(WizardController::StoredLink(&store, u"UrlSite"_s, StringId::URL_SITE), expected) << value.toStdString();
    }
    EXPECT_EQ(WizardController::StoredLink(nullptr, u"UrlSite"_s, StringId::URL_SITE), builtIn);
    for (const char* url : {"https://a.example/", "http://a.example/", "file:///home/u/out/", "ftp://192.0.2.7/f/"})
        EXPECT_TRUE(WizardController::MayOpen(QUrl(QString::fromLatin1(url)))) << url;
    for (const char* url : {"smb://host/share", "javascript:alert(1)", "/usr/bin/xterm", ""})
        EXPECT_FALSE(WizardController::MayOpen(QUrl(QString::fromLatin1(url)))) << url;
}

}  // namespace
