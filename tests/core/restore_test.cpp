#include "core/file_naming.h"
#include "core/restore.h"
#include "core/string_table.h"

#include "core/test_support.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace vormand;
using namespace Qt::StringLiterals;

namespace {

QByteArray Md5(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex();
}

void Touch(const QString& path, const QByteArray& bytes = "user data") {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The records of the FAT32 fixture, each admitted once (and some twice).
class RestoreOnFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Localization::Instance().UseBuiltInTexts();
        image_ = FatFixture("fat32.img");
        if (image_.isEmpty()) GTEST_SKIP() << "FAT fixtures not generated";
        ASSERT_TRUE(engine_.FindFast(image_));
        settings_ = BuildAdmissionSettings(FormatChoices(), SizeChoice{});
        for (int i = 0; i < engine_.FoundCount(); ++i) {
            FoundRecord record;
            ASSERT_TRUE(engine_.ReadRecord(static_cast<uint32_t>(i), record, true));
            records_.push_back(record);
            catalogue_.Admit(record, settings_, true);
        }
        catalogue_.Finish(2, false);
        ASSERT_GE(catalogue_.CatalogueCount(), 3);
        folder_ = dir_.path() + u"/out/"_s;
        ASSERT_TRUE(EnsureWritableFolder(folder_));
    }

    int IndexOf(const QString& name) const {
        for (int i = 0; i < catalogue_.CatalogueCount(); ++i)
            if (catalogue_.Entries()[static_cast<size_t>(i)].FileName == name) return i;
        return -1;
    }

    QString image_;
    EngineBinding engine_;
    AdmissionSettings settings_;
    std::vector<FoundRecord> records_;
    Catalogue catalogue_;
    QTemporaryDir dir_;
    QString folder_;
};

class Recorder : public RestoreFrontEnd {
public:
    std::function<void(int)> afterFile;
    void FileRestored(const QString& path, qint64, uint32_t) override {
        restored << path;
        if (afterFile) afterFile(static_cast<int>(restored.size()));
    }
    void FileFailed(const QString& path, uint32_t) override { failed << path; }
    QStringList restored;
    QStringList failed;
};

}  // namespace

TEST_F(RestoreOnFixture, CollisionFreeNamesBesideExistingFiles) {
    // The same record twice, and a folder that already holds name and name_1.
    const int sunset = IndexOf(u"Закат.jpg"_s);
    ASSERT_GE(sunset, 0);
    const FoundRecord record = catalogue_.Entries()[static_cast<size_t>(sunset)].record;
    catalogue_.Admit(record, settings_, true);
    catalogue_.Admit(record, settings_, true);
    Touch(folder_ + u"Закат.jpg"_s);
    Touch(folder_ + u"Закат_1.jpg"_s);
    catalogue_.SetAllMarks(false);
    for (int i : {sunset, catalogue_.CatalogueCount() - 2, catalogue_.CatalogueCount() - 1}) catalogue_.Entry(i).Restore = true;

    RestoreRunner runner;
    Recorder recorder;
    const RestoreResult result = runner.Run(engine_, catalogue_, folder_, recorder);
    EXPECT_FALSE(result.cancelled);
    EXPECT_FALSE(result.someFilesFailed);
    EXPECT_EQ(result.restoredCount, 3);
    EXPECT_EQ(recorder.restored, (QStringList{folder_ + u"Закат_2.jpg"_s, folder_ + u"Закат_3.jpg"_s,
                                              folder_ + u"Закат_4.jpg"_s}));
    // The user's files were not touched; the copies are byte-identical.
    QFile user(folder_ + u"Закат.jpg"_s);
    ASSERT_TRUE(user.open(QIODevice::ReadOnly));
    EXPECT_EQ(user.readAll(), QByteArray("user data"));
    EXPECT_EQ(Md5(folder_ + u"Закат_2.jpg"_s), Md5(folder_ + u"Закат_4.jpg"_s));
    EXPECT_EQ(result.totalBytes, 3 * catalogue_.Entries()[static_cast<size_t>(sunset)].FileSize);
    EXPECT_EQ(result.summary, u"Восстановлено 3 файла, общим размером 56 КБ"_s);
}

TEST_F(RestoreOnFixture, CancelRemovesOnlyWhatItWroteUnderCatalogueNames) {
    // The first marked file will collide with a user's file and get a new
    // name; the second is written under its own name; then the user cancels.
    const auto& entries = catalogue_.Entries();
    Touch(folder_ + SafeFileName(entries[0].FileName));
    RestoreRunner runner;
    Recorder recorder;
    recorder.afterFile = [&](int count) {
        if (count == 2) runner.Cancel();
    };
    const RestoreResult result = runner.Run(engine_, catalogue_, folder_, recorder);
    ASSERT_TRUE(result.cancelled);
    ASSERT_EQ(recorder.restored.size(), 2);
    EXPECT_EQ(result.deletedOnCancel, QStringList{recorder.restored[1]});
    EXPECT_FALSE(QFile::exists(recorder.restored[1]));
    EXPECT_TRUE(QFile::exists(recorder.restored[0]));  // changed name: stays
    EXPECT_EQ(result.written, QStringList{recorder.restored[0]});
    QFile user(folder_ + SafeFileName(entries[0].FileName));
    ASSERT_TRUE(user.open(QIODevice::ReadOnly));
    EXPECT_EQ(user.readAll(), QByteArray("user data"));
}

TEST_F(RestoreOnFixture, FailuresAreCountedAndTheRestGoesOn) {
    // Every file goes into a sub-folder that cannot be made (a file is in the way).
    Touch(folder_ + u"blocked"_s);
    RestoreRunner runner;
    int calls = 0;
    runner.subFolderOf = [&](const Restoring&) { return ++calls == 1 ? QStringList{u"blocked"_s} : QStringList{}; };
    Recorder recorder;
    const RestoreResult result = runner.Run(engine_, catalogue_, folder_, recorder);
    EXPECT_TRUE(result.someFilesFailed);
    EXPECT_EQ(recorder.failed.size(), 1);
    EXPECT_EQ(result.restoredCount, catalogue_.CatalogueCount() - 1);
}

TEST(RestoreFolders, DatedFolderAndChecks) {
    Localization::Instance().UseBuiltInTexts();
    QTemporaryDir dir;
    const QString chosen = dir.path() + u'/';
    const QDate day(2026, 12, 11);
    const QString first = DatedRestoreFolder(chosen, day);
    EXPECT_EQ(first, chosen + u"Vormand - 11.12.2026/"_s);
    ASSERT_TRUE(EnsureWritableFolder(first));
    EXPECT_EQ(DatedRestoreFolder(chosen, day), chosen + u"Vormand - 11.12.2026(1)/"_s);
    ASSERT_TRUE(QDir().mkpath(chosen + u"Vormand - 11.12.2026(1)"_s));
    EXPECT_EQ(DatedRestoreFolder(chosen, day), chosen + u"Vormand - 11.12.2026(2)/"_s);

    EXPECT_FALSE(EnsureWritableFolder(QString()));
    EXPECT_TRUE(EnsureWritableFolder(chosen + u"a/b/c/"_s));
    EXPECT_TRUE(QDir(chosen + u"a/b/c"_s).exists());
    EXPECT_TRUE(QDir(chosen + u"a/b/c"_s).isEmpty());  // the probe file is gone
    Touch(chosen + u"file"_s);
    EXPECT_FALSE(EnsureWritableFolder(chosen + u"file/sub/"_s));

    // Counting and clearing a working folder.
    const QString work = chosen + u"work/"_s;
    ASSERT_TRUE(QDir().mkpath(work + u"sub"_s));
    Touch(work + u"1.jpg"_s, QByteArray(100, 'x'));
    Touch(work + u"2.jpg"_s, QByteArray(50, 'y'));
    const FolderCount count = CountFolderFiles(work);
    EXPECT_EQ(count.count, 3);
    EXPECT_GE(count.bytes, 150);
    ClearFolderFiles(work);
    EXPECT_TRUE(QDir(work + u"sub"_s).exists());  // the folder stays while a sub-folder remains
    EXPECT_FALSE(QFile::exists(work + u"1.jpg"_s));
    QDir().rmdir(work + u"sub"_s);
    Touch(work + u"3.jpg"_s);
    ClearFolderFiles(work);
    EXPECT_FALSE(QDir(work).exists());
    ClearFolderFiles(work);  // nothing there: nothing happens
}
