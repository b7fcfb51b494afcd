// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's own scan and restore, driven only by the event loop as
// the window drives them: a real scan of a FAT image to the results page,
// a folder restore of what it found, a close during a scan, the questions
// about stopping it, and an image made first.
#include "core/session/wizard_controller.h"
#include "core/support/version.h"
#include "qt_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

using namespace vormand;
using namespace Qt::StringLiterals;

namespace {

QByteArray Md5(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex();
}

// The md5 of every deleted text file the manifest calls intact (state 1);
// files of unknown types are not admitted to the results.
QSet<QByteArray> IntactDeleted(const QString& image) {
    QString manifest = image;
    manifest.replace(u".img"_s, u".manifest.tsv"_s);
    QFile file(manifest);
    QSet<QByteArray> sums;
    if (!file.open(QIODevice::ReadOnly)) return sums;
    file.readLine();  // header
    while (!file.atEnd()) {
        const QList<QByteArray> row = file.readLine().trimmed().split('\t');
        if (row.size() >= 5 && row[0].toLower().endsWith(".txt") && row[3] == "yes" && row[4] == "1")
            sums.insert(row[2]);
    }
    return sums;
}

class WizardSessionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // Only the sources the test adds are offered.
        DriveEnumerator& drives = wizard_.Scan().drives();
        QDir().mkpath(dir_.filePath(u"sys"_s));
        drives.sysfsRoot = dir_.filePath(u"sys"_s);
        drives.devRoot = dir_.filePath(u"dev"_s);
        drives.mountInfoPath = dir_.filePath(u"mountinfo"_s);
        drives.useUDisks = false;
        store_ = std::make_unique<QSettings>(dir_.filePath(u"Vormand.conf"_s), QSettings::IniFormat);
        store_->setValue(u"FilesAppFolder"_s, dir_.filePath(u"work"_s));
        wizard_.LoadSettings(*store_, today_);

        QObject::connect(&wizard_, &WizardController::scanProgress, &app_, [this](int percent) {
            EXPECT_EQ(QThread::currentThread(), app_.thread());
            percents_.push_back(percent);
        });
        QObject::connect(&wizard_, &WizardController::scanEnded, &app_,
                         [this](const WizardController::ScanVerdict& verdict) { verdicts_.push_back(verdict); });
        QObject::connect(&wizard_, &WizardController::restoreEnded, &app_,
                         [this](const WizardController::FinishStep& step) { finishes_.push_back(step); });
        QObject::connect(&wizard_, &WizardController::restoreCancelled, &app_, [this] { ++cancelled_; });
    }

    // Welcome, drive page with `image` added, mode, options, progress.
    void ToProgress(const QString& image, bool full) {
        ASSERT_EQ(wizard_.AddSource(image), WizardController::SourceAdded::Added);
        ASSERT_EQ(wizard_.Next(), PageSelectDrive);
        wizard_.OfferDrives();
        ASSERT_EQ(wizard_.CheckSelectedSource(), WizardController::SourceCheck::Readable);
        ASSERT_EQ(wizard_.Next(), PageMode);
        ASSERT_EQ(wizard_.ChooseMode(full), PageOptions);
        ASSERT_EQ(wizard_.Next(), PageProgress);
    }

    int argc_ = 1;
    char name_[16] = "core_tests";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication app_{argc_, argv_};
    QTemporaryDir dir_;
    // Kept by the controller's delivery session.
    std::unique_ptr<QSettings> store_;
    const QDate today_{2026, 12, 13};
    WizardController wizard_;
    std::vector<int> percents_;
    std::vector<WizardController::ScanVerdict> verdicts_;
    std::vector<WizardController::FinishStep> finishes_;
    int cancelled_ = 0;
};

}  // namespace

TEST_F(WizardSessionsTest, ScanToResultsThenFolderRestoreGivesTheDeletedFilesBack) {
    REQUIRE_FIXTURE(fat16, "fat16.img");
    const QSet<QByteArray> expected = IntactDeleted(fat16);
    ASSERT_FALSE(expected.isEmpty());
    const QString card = dir_.filePath(u"card.img"_s);
    ASSERT_TRUE(QFile::copy(fat16, card));
    ToProgress(card, false);

    ASSERT_TRUE(wizard_.StartScan(ScanMode::Fast, FormatChoices(), SizeChoice()));
    EXPECT_TRUE(wizard_.ScanRunning());
    EXPECT_FALSE(wizard_.StartScan(ScanMode::Fast, FormatChoices(), SizeChoice()));  // one at a time
    ASSERT_TRUE(RunUntil([this] { return !verdicts_.empty(); }));
    ASSERT_EQ(verdicts_.size(), 1u);
    EXPECT_EQ(verdicts_[0].kind, WizardController::ScanVerdict::Kind::Results);
    EXPECT_EQ(verdicts_[0].outcome.end, ScanEnd::Results);
    EXPECT_FALSE(wizard_.ScanRunning());
    EXPECT_EQ(wizard_.Page(), PageResults);
    ASSERT_FALSE(percents_.empty());
    EXPECT_EQ(percents_.back(), 100);
    ASSERT_GE(wizard_.Found().CatalogueCount(), expected.size());

    // A refilter keeps the page and hands over the same records.
    const int found = wizard_.Found().CatalogueCount();
    ASSERT_TRUE(wizard_.StartRefilter(FormatChoices(), SizeChoice(), ResultsView::List));
    ASSERT_TRUE(RunUntil([this] { return verdicts_.size() == 2; }));
    EXPECT_TRUE(verdicts_[1].outcome.request.refilter);
    EXPECT_EQ(wizard_.Page(), PageResults);
    EXPECT_EQ(wizard_.Found().CatalogueCount(), found);

    wizard_.Found().SetAllMarks(true);
    ASSERT_EQ(wizard_.Next(), PageSelectPath);
    const QString chosen = dir_.filePath(u"out"_s);
    ASSERT_TRUE(QDir().mkpath(chosen));
    const auto step = wizard_.ChooseTarget(RestoreTarget::Folder, chosen, false, today_);
    ASSERT_EQ(step.kind, WizardController::TargetStep::Kind::Restore);
    ASSERT_TRUE(wizard_.StartRestore(step.options));
    EXPECT_TRUE(wizard_.RestoreRunning());
    ASSERT_TRUE(RunUntil([this] { return !finishes_.empty() || cancelled_ > 0; }));
    ASSERT_EQ(finishes_.size(), 1u);
    EXPECT_EQ(cancelled_, 0);
    EXPECT_EQ(finishes_[0].page, PageFinal);
    EXPECT_EQ(wizard_.Page(), PageFinal);
    EXPECT_FALSE(wizard_.RestoreRunning());

    // Every intact deleted file came back byte for byte, below the chosen folder.
    ASSERT_TRUE(wizard_.RestFolder().startsWith(chosen + u'/'));
    QSet<QByteArray> restored;
    int files = 0;
    for (QDirIterator it(wizard_.RestFolder(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        restored.insert(Md5(it.next()));
        ++files;
    }
    for (const QByteArray& sum : expected) EXPECT_TRUE(restored.contains(sum)) << sum.constData();
    EXPECT_GE(files, static_cast<int>(expected.size()));
    // The card itself is untouched.
    EXPECT_EQ(Md5(card), Md5(fat16));
}

TEST_F(WizardSessionsTest, ClosingDuringAScanCancelsItAndReportsNoEnd) {
    REQUIRE_FIXTURE(fat32, "fat32.img");
    const QString card = dir_.filePath(u"card.img"_s);
    ASSERT_TRUE(QFile::copy(fat32, card));
    ToProgress(card, true);
    ASSERT_TRUE(wizard_.StartScan(ScanMode::Full, FormatChoices(), SizeChoice()));
    wizard_.Closing(true);
    ASSERT_TRUE(RunUntil([this] { return !wizard_.ScanRunning(); }));
    // A late end is dropped: the window is going.
    QCoreApplication::processEvents();
    EXPECT_TRUE(verdicts_.empty());
    EXPECT_EQ(wizard_.Page(), PageProgress);
    EXPECT_FALSE(wizard_.CancelScan());
}

// Stopping a scan is asked for; an answer that comes after the scan ended
// stops nothing, and one given while it runs stops it.
TEST_F(WizardSessionsTest, AYesToStoppingTheScanCountsOnlyWhileItRuns) {
    REQUIRE_FIXTURE(fat16, "fat16.img");
    const QString card = dir_.filePath(u"card.img"_s);
    ASSERT_TRUE(QFile::copy(fat16, card));
    ToProgress(card, false);
    ASSERT_TRUE(wizard_.StartScan(ScanMode::Fast, FormatChoices(), SizeChoice()));
    const std::optional<Question> late = wizard_.PressNext(FormatChoices(), SizeChoice());
    ASSERT_TRUE(late);
    EXPECT_EQ(late->text, Str(StringId::MSG_INF_CANCELSCAN));
    ASSERT_TRUE(RunUntil([this] { return !verdicts_.empty(); }));
    EXPECT_FALSE(late->Answered(true));
    EXPECT_FALSE(wizard_.Cancelling());
    EXPECT_EQ(wizard_.Page(), PageResults);
    EXPECT_GT(wizard_.Found().CatalogueCount(), 0);

    // The results page's offer of the full scan, then a stop while it runs.
    std::vector<int> entered;
    QObject::connect(&wizard_, &WizardController::pageEntered, &app_, [&](int page) { entered.push_back(page); });
    const std::optional<Question> full = wizard_.RequestFullScan();
    ASSERT_TRUE(full);
    EXPECT_FALSE(full->Answered(true));
    EXPECT_EQ(entered, std::vector<int>{PageProgress});
    ASSERT_TRUE(wizard_.ScanRunning());
    const std::optional<Question> stop = wizard_.PressNext(FormatChoices(), SizeChoice());
    ASSERT_TRUE(stop);
    EXPECT_FALSE(stop->Answered(true));
    EXPECT_TRUE(wizard_.Cancelling());
    EXPECT_FALSE(wizard_.Buttons(false).nextEnabled);
    ASSERT_TRUE(RunUntil([this] { return verdicts_.size() == 2; }));
    EXPECT_EQ(verdicts_[1].outcome.end, ScanEnd::Cancelled);
    EXPECT_FALSE(wizard_.Cancelling());
    EXPECT_EQ(wizard_.Page(), PageOptions);
}

// "Make an image of this card first": the copy is named and made in the
// folder chosen, then it is the selected source and the wizard goes on; a
// folder that cannot take it says why.
TEST_F(WizardSessionsTest, AnImageMadeFirstBecomesTheSource) {
    REQUIRE_FIXTURE(fat16, "fat16.img");
    const QString card = dir_.filePath(u"card.img"_s);
    ASSERT_TRUE(QFile::copy(fat16, card));
    ASSERT_EQ(wizard_.AddSource(card), WizardController::SourceAdded::Added);
    ASSERT_EQ(wizard_.Next(), PageSelectDrive);
    std::vector<std::pair<std::optional<Question>, bool>> ends;
    QObject::connect(&wizard_, &WizardController::imagingEnded, &app_,
                     [&](const std::optional<Question>& notice, bool goOn) { ends.emplace_back(notice, goOn); });
    const QString folder = dir_.filePath(u"images"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_FALSE(wizard_.ImageFirst(folder, today_));
    ASSERT_TRUE(RunUntil([&] { return !ends.empty(); }));
    EXPECT_FALSE(ends[0].first);
    EXPECT_TRUE(ends[0].second);
    const QString image = wizard_.SelectedDisk();
    EXPECT_EQ(QFileInfo(image).absolutePath(), folder);
    EXPECT_EQ(Md5(image), Md5(card));
    // The map names the window's program and the command that goes on with it.
    QFile map(MapPathFor(image));
    ASSERT_TRUE(map.open(QIODevice::ReadOnly));
    const QList<QByteArray> header = map.readAll().split('\n');
    EXPECT_EQ(header.value(0), "# Mapfile. Created by Vormand " + OwnVersion().toUtf8());
    EXPECT_EQ(header.value(1), "# Command line: vormand-cli image '" + card.toUtf8() + "' '" + image.toUtf8() + '\'');

    // A stop keeps the copy so far and says where it is and how it goes on.
    // The card is made long (sparse) so that the copy is still running.
    const QString longCard = dir_.filePath(u"long card.img"_s);
    ASSERT_TRUE(QFile::copy(card, longCard));
    ASSERT_TRUE(QFile(longCard).resize(qint64(4) << 30));
    ASSERT_EQ(wizard_.AddSource(longCard), WizardController::SourceAdded::Added);
    const QString stopped = dir_.filePath(u"stopped"_s);
    ASSERT_TRUE(QDir().mkpath(stopped));
    QString partial;
    QObject::connect(&wizard_, &WizardController::imagingStarted, &app_,
                     [&](const QString&, const QString& started) { partial = started; });
    EXPECT_FALSE(wizard_.ImageFirst(stopped, today_));
    wizard_.Imaging().Cancel();
    ASSERT_TRUE(RunUntil([&] { return ends.size() == 2; }));
    EXPECT_EQ(QFileInfo(partial).absolutePath(), stopped);
    ASSERT_TRUE(ends[1].first);
    EXPECT_EQ(ends[1].first->text, ImagingStoppedText(partial));
    EXPECT_TRUE(ends[1].first->text.contains(partial));
    EXPECT_FALSE(ends[1].second);
    ends.clear();

    ASSERT_EQ(wizard_.AddSource(card), WizardController::SourceAdded::Added);
    EXPECT_FALSE(wizard_.ImageFirst(dir_.filePath(u"no such folder"_s), today_));
    ASSERT_TRUE(RunUntil([&] { return ends.size() == 1; }));
    ASSERT_TRUE(ends[0].first);
    EXPECT_FALSE(ends[0].first->text.isEmpty());
    EXPECT_FALSE(ends[0].second);
    EXPECT_EQ(wizard_.SelectedDisk(), card);
}
