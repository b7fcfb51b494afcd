// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recovery/file_naming.h"
#include "core/recovery/restore.h"
#include "core/recovery/restore_session.h"
#include "core/texts/string_table.h"
#include "core/sources/write_gate.h"

#include "core/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>

#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Files the folder holds, ".part" files included, relative to it.
QStringList Listing(const QString& folder) {
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) names << it.next().mid(folder.size());
    names.sort();
    return names;
}

// The records of the FAT32 fixture, each admitted once (and some twice).
class RestoreOnFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Localization::Instance().UseBuiltInTexts();
        image_ = FatFixture("fat32.img");
        if (image_.isEmpty()) GTEST_SKIP() << "FAT fixtures not generated";
        settings_ = BuildAdmissionSettings(FormatChoices(), SizeChoice{});
        ASSERT_NO_FATAL_FAILURE(FindAndAdmit(image_, engine_, catalogue_, &records_));
        ASSERT_GE(catalogue_.CatalogueCount(), 3);
        folder_ = dir_.path() + u"/out/"_s;
        ASSERT_TRUE(EnsureWritableFolder(folder_));
    }

    void FindAndAdmit(const QString& image, EngineBinding& engine, Catalogue& catalogue,
                      std::vector<FoundRecord>* records = nullptr) const {
        ASSERT_TRUE(engine.FindFast(image));
        for (int i = 0; i < engine.FoundCount(); ++i) {
            FoundRecord record;
            ASSERT_TRUE(engine.ReadRecord(static_cast<uint32_t>(i), record, true));
            if (records) records->push_back(record);
            catalogue.Admit(record, settings_, true);
        }
        catalogue.Finish(2, false);
    }

    // The image cut inside HIGH.JPG, with KEEPHI.JPG wholly beyond the end.
    struct CutScan {
        EngineBinding engine;
        Catalogue catalogue;
    };
    void ScanCutImage(CutScan& scan) {
        const QString cut = dir_.filePath(u"cut.img"_s);
        ASSERT_TRUE(QFile::copy(image_, cut));
        ASSERT_TRUE(QFile::resize(cut, 34550000));
        FindAndAdmit(cut, scan.engine, scan.catalogue);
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
    void FileFailed(const QString& path, uint32_t, const QString&) override { failed << path; }
    QStringList restored;
    QStringList failed;
};

// A FAT32 image holding one deleted 128 MiB BIG.JPG, of zeros or of the
// given byte.
bool MakeBigDeletedFile(const QString& image, const char* fill) {
    const std::string img = image.toStdString();
    // A photo's first and last bytes, so that it is listed whole.
    const std::string bytes = std::string("{ printf '\\377\\330\\377'; head -c 134217723 /dev/zero") +
                              (fill ? std::string(" | tr '\\0' '") + fill + "'" : "") + "; printf '\\377\\331'; }";
    const std::string make = "truncate -s 160M '" + img + "' && mkfs.fat -F 32 '" + img + "' >/dev/null && " + bytes +
                             " | MTOOLS_SKIP_CHECK=1 mcopy -i '" + img + "' - ::/BIG.JPG && MTOOLS_SKIP_CHECK=1 mdel -i '" +
                             img + "' ::/BIG.JPG";
    return std::system(make.c_str()) == 0;
}

void CatalogueAll(const QString& image, EngineBinding& engine, Catalogue& catalogue) {
    ASSERT_TRUE(engine.FindFast(image));
    const AdmissionSettings settings = BuildAdmissionSettings(FormatChoices(), SizeChoice{});
    for (int i = 0; i < engine.FoundCount(); ++i) {
        FoundRecord record;
        ASSERT_TRUE(engine.ReadRecord(static_cast<uint32_t>(i), record, true));
        catalogue.Admit(record, settings, true);
    }
    catalogue.Finish(2, false);
}

}  // namespace

// Restoring the same record three times into a folder that already holds the plain name and "_1"
// must give "_2", "_3" and "_4", leaving both user files and adding nothing else.
TEST_F(RestoreOnFixture, CollisionFreeNamesBesideExistingFiles) {
    // The same record twice, and a folder that already holds name and name_1.
    const int sunset = IndexOf(u"Закат.jpg"_s);
    ASSERT_GE(sunset, 0);
    // FileIndex picks the raw record out of records_, so admitting it twice more leaves three
    // catalogue entries with the same file name.
    const FoundRecord record = records_.at(catalogue_.Entries()[static_cast<size_t>(sunset)].FileIndex);
    catalogue_.Admit(record, settings_, true);
    catalogue_.Admit(record, settings_, true);
    Touch(folder_ + u"Закат.jpg"_s);
    Touch(folder_ + u"Закат_1.jpg"_s);
    catalogue_.SetAllMarks(false);
    // Only the original entry and the two copies just appended at the end are marked, so exactly
    // three files are restored.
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
    // The first and last copies come from the same record, so their contents must match byte for
    // byte.
    EXPECT_EQ(Md5(folder_ + u"Закат_2.jpg"_s), Md5(folder_ + u"Закат_4.jpg"_s));
    // totalBytes counts every restored copy, so it is three times the single file's size.
    EXPECT_EQ(result.totalBytes, 3 * catalogue_.Entries()[static_cast<size_t>(sunset)].FileSize);
    EXPECT_EQ(result.summary, u"Восстановлено 3 файла, общим размером 56 КБ"_s);
    // The sorted listing holds only the two user files and the three copies, with no ".part" or
    // other leftover.
    EXPECT_EQ(Listing(folder_), (QStringList{u"Закат.jpg"_s, u"Закат_1.jpg"_s, u"Закат_2.jpg"_s, u"Закат_3.jpg"_s,
                                             u"Закат_4.jpg"_s}));
}

// The test runs twice, removing and then keeping what was written, and cancels from the callback
// after the second restored file.
TEST_F(RestoreOnFixture, CancelKeepsOrRemovesWhatThisRestoreWrote) {
    // The first marked file collides with a user's file and gets a new name;
    // the user cancels after the second.
    const auto& entries = catalogue_.Entries();
    // The planted file takes the name entries[0] would get, so that entry's restore must pick
    // another name.
    const QString userFile = folder_ + SafeFileName(entries[0].FileName);
    struct Case {
        CancelMode mode;
        bool keep;
    };
    // Each pass rebuilds the folder from scratch, so files from the first pass cannot affect the
    // second.
    for (const Case& c : {Case{CancelMode::RemoveRestored, false}, Case{CancelMode::KeepRestored, true}}) {
        SCOPED_TRACE(c.keep ? "keep" : "remove");
        ASSERT_TRUE(QDir(folder_).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(folder_));
        Touch(userFile);
        RestoreRunner runner;
        runner.options.cancelMode = c.mode;
        // Every file goes into "sub", so the remove case also checks that a folder the restore
        // created is removed again.
        runner.options.subFolderOf = [](const Restoring&) { return QStringList{u"sub"_s}; };
        Recorder recorder;
        recorder.afterFile = [&](int count) {
            // Recorder passes the count after appending, so 2 means the second file has just
            // finished and no third is written.
            if (count == 2) runner.Cancel();
        };
        const RestoreResult result = runner.Run(engine_, catalogue_, folder_, recorder);
        ASSERT_TRUE(result.cancelled);
        ASSERT_EQ(recorder.restored.size(), 2);
        EXPECT_EQ(result.restoredCount, 2);
        // In keep mode the reported files stay on disk; in remove mode all of them are gone.
        for (const QString& path : recorder.restored) EXPECT_EQ(QFile::exists(path), c.keep) << path.toStdString();
        EXPECT_EQ(result.written, c.keep ? recorder.restored : QStringList());
        EXPECT_EQ(result.deletedOnCancel, c.keep ? QStringList() : recorder.restored);
        // A file that was there before is never touched.
        QFile user(userFile);
        ASSERT_TRUE(user.open(QIODevice::ReadOnly));
        EXPECT_EQ(user.readAll(), QByteArray("user data"));
        // Nothing else is left: no ".part", and no folder the restore made.
        if (!c.keep) {
            // Only the user's file is left in remove mode, so "sub" itself was removed too.
            EXPECT_EQ(Listing(folder_), QStringList{userFile.mid(folder_.size())});
        }
    }
}

// One file's sub-folder is blocked; that file alone fails, every other file is still restored, and
// no ".part" is left behind.
TEST_F(RestoreOnFixture, FailuresAreCountedAndTheRestGoesOn) {
    // The first file goes into a sub-folder that cannot be had: a link is in
    // the way (a file there would only give the folder the next number).
    ASSERT_TRUE(QFile::link(folder_ + u"nowhere"_s, folder_ + u"blocked"_s));
    RestoreRunner runner;
    int calls = 0;
    // calls counts invocations, so only the first time the hook is asked does it name "blocked";
    // every later call returns no sub-folder.
    runner.subFolderOf = [&](const Restoring&) { return ++calls == 1 ? QStringList{u"blocked"_s} : QStringList{}; };
    Recorder recorder;
    const RestoreResult result = runner.Run(engine_, catalogue_, folder_, recorder);
    EXPECT_TRUE(result.someFilesFailed);
    EXPECT_EQ(recorder.failed.size(), 1);
    EXPECT_EQ(result.failedCount, 1);
    EXPECT_EQ(result.restoredCount, catalogue_.CatalogueCount() - 1);
    EXPECT_FALSE(Listing(folder_).join(u'\n').contains(u".part"_s));
}

// Planted links stand where a folder and a file will be written; the outside folder must stay
// empty and each link must stay in place.
TEST_F(RestoreOnFixture, SymbolicLinksInTheTargetAreNeverFollowed) {
    // A planted link where a sub-folder goes, and one where a file goes.
    QTemporaryDir outside;
    // "DCIM" links to a folder outside the target, standing where record paths containing DCIM
    // would create a sub-folder.
    ASSERT_TRUE(QFile::link(outside.path(), folder_ + u"DCIM"_s));
    // The root "Закат.jpg" is a link to a victim file in the outside folder that does not exist
    // yet.
    ASSERT_TRUE(QFile::link(outside.filePath(u"victim"_s), folder_ + u"Закат.jpg"_s));
    RestoreRunner runner;
    // Sub-folders mirror the record's own path, so entries from DCIM would be written through the
    // planted folder link.
    runner.subFolderOf = [](const Restoring& entry) { return SafeDirectoryComponents(entry.record.path); };
    Recorder recorder;
    const RestoreResult result = runner.Run(engine_, catalogue_, folder_, recorder);
    // An empty outside folder shows that neither link was followed, not even to create the victim
    // file.
    EXPECT_TRUE(QDir(outside.path()).isEmpty());
    int underDcim = 0;
    for (const Restoring& entry : catalogue_.Entries()) underDcim += entry.record.path.contains(u"DCIM"_s);
    ASSERT_GT(underDcim, 0);
    // Each entry under DCIM counts as exactly one failure.
    EXPECT_EQ(result.failedCount, underDcim);
    // This entry's record path leads into "Отпуск", so the planted root link is not its target and
    // it is restored normally.
    EXPECT_TRUE(recorder.restored.contains(folder_ + u"Отпуск/Закат.jpg"_s));
    EXPECT_TRUE(QFileInfo(folder_ + u"Закат.jpg"_s).isSymLink());
}

// A source cut short must never leave a file that looks whole; the test runs with keepPartial off
// and then on.
TEST_F(RestoreOnFixture, TruncatedSourceGivesNoFileThatLooksRestored) {
    CutScan scan;
    ASSERT_NO_FATAL_FAILURE(ScanCutImage(scan));
    EngineBinding& engine = scan.engine;
    Catalogue& catalogue = scan.catalogue;
    // Both passes use the same catalogue but write to separate folders, so their listings are
    // checked apart.
    for (const bool keepPartial : {false, true}) {
        SCOPED_TRACE(keepPartial ? "keep partial" : "delete partial");
        const QString out = dir_.filePath(keepPartial ? u"keep/"_s : u"drop/"_s);
        ASSERT_TRUE(EnsureWritableFolder(out));
        RestoreRunner runner;
        runner.options.keepPartial = keepPartial;
        Recorder recorder;
        const RestoreResult result = runner.Run(engine, catalogue, out, recorder);
        EXPECT_TRUE(result.someFilesFailed);
        // Every catalogue entry is counted exactly once, as restored, failed or partial.
        EXPECT_EQ(result.restoredCount + result.failedCount + result.partialCount, catalogue.CatalogueCount());
        // Deleted short names lost their first letter: match the rest.
        const QString listing = Listing(out).join(u'\n');
        // The cut file may not appear under its final name, whether it is followed by a newline or
        // is the last line; a ".part" name does not match.
        EXPECT_FALSE(listing.contains(u"IGH.JPG\n"_s) || listing.endsWith(u"IGH.JPG"_s));
        // The file lying wholly past the cut may only appear as a ".part".
        EXPECT_FALSE(listing.contains(u"EEPHI.JPG"_s) && !listing.contains(u"EEPHI.JPG.part"_s));
        EXPECT_TRUE(listing.contains(u"Закат.jpg"_s));
        // Keeping partials, the cut file counts as partial and only the file beyond the end fails;
        // otherwise both fail and no ".part" remains.
        if (keepPartial) {
            ASSERT_EQ(result.keptPartial.size(), 1);
            EXPECT_TRUE(result.keptPartial[0].endsWith(u"IGH.JPG.part"_s));
            EXPECT_EQ(result.partialCount, 1);
            EXPECT_EQ(result.failedCount, 1);
            EXPECT_GT(QFileInfo(result.keptPartial[0]).size(), 0);
            // The kept part holds some data but less than this bound.
            EXPECT_LT(QFileInfo(result.keptPartial[0]).size(), 18840);
        } else {
            EXPECT_EQ(result.failedCount, 2);
            EXPECT_FALSE(listing.contains(u".part"_s));
        }
    }
}

// RestoreFileAs must replace an existing target only when the source yields a whole file, and must
// leave a same-named ".part" untouched.
TEST_F(RestoreOnFixture, RestoreAsReplacesTheChosenFileOnlyWithAWholeOne) {
    CutScan scan;
    ASSERT_NO_FATAL_FAILURE(ScanCutImage(scan));
    EngineBinding& engine = scan.engine;
    Catalogue& catalogue = scan.catalogue;
    // Returns a pointer to the first entry whose name ends with the suffix, or nullptr when none
    // does; it points into the catalogue, which is not changed afterwards.
    const auto entryNamed = [&](const QString& suffix) -> const Restoring* {
        for (const Restoring& entry : catalogue.Entries())
            if (entry.FileName.endsWith(suffix)) return &entry;
        return nullptr;
    };
    const Restoring* cutShort = entryNamed(u"IGH.JPG"_s);
    const Restoring* beyond = entryNamed(u"EEPHI.JPG"_s);
    const Restoring* whole = entryNamed(u"Закат.jpg"_s);
    ASSERT_TRUE(cutShort && beyond && whole);
    const QString out = dir_.filePath(u"chosen/"_s);
    ASSERT_TRUE(EnsureWritableFolder(out));
    const QString target = out + u"photo.jpg"_s;
    // The target exists and so does an unrelated "photo.jpg.part", so the test can see whether a
    // failed restore replaces or clobbers either one.
    Touch(target);
    Touch(out + u"photo.jpg.part"_s, "another file");
    // Failed restores leave the file the user had, and nothing beside it.
    EXPECT_FALSE(RestoreFileAs(engine, *cutShort, target));
    EXPECT_FALSE(RestoreFileAs(engine, *beyond, target));
    // After both failures the folder holds exactly the two planted files.
    EXPECT_EQ(Listing(out), QStringList({u"photo.jpg"_s, u"photo.jpg.part"_s}));
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "user data");
    kept.close();
    // A target whose parent folder is missing fails, so RestoreFileAs does not create folders.
    EXPECT_FALSE(RestoreFileAs(engine, *whole, out + u"missing/photo.jpg"_s));
    // A whole file takes the chosen name, also where a link stood.
    ASSERT_TRUE(RestoreFileAs(engine, *whole, target));
    EXPECT_EQ(QFileInfo(target).size(), whole->FileSize);
    // link.jpg is a symbolic link to the planted ".part" file; a restore onto it must replace the
    // link itself.
    ASSERT_TRUE(QFile::link(out + u"photo.jpg.part"_s, out + u"link.jpg"_s));
    ASSERT_TRUE(RestoreFileAs(engine, *whole, out + u"link.jpg"_s));
    EXPECT_FALSE(QFileInfo(out + u"link.jpg"_s).isSymLink());
    EXPECT_EQ(Md5(out + u"link.jpg"_s), Md5(target));
    // "another file" is 12 bytes, so the link's target still holds the user's text.
    EXPECT_EQ(QFileInfo(out + u"photo.jpg.part"_s).size(), 12);
}

// When the target disk fills up, only a whole file may remain; this needs root to mount a small
// tmpfs and is skipped otherwise.
TEST_F(RestoreOnFixture, FullTargetDiskGivesNoFileThatLooksRestored) {
    // A 32 KiB file system holds one of the 19 KB pictures, not two.
    const QString small = dir_.filePath(u"small"_s);
    ASSERT_TRUE(QDir().mkpath(small));
    // The OR short-circuits, so mount is only attempted when running as root.
    if (::geteuid() != 0 || std::system(("mount -t tmpfs -o size=32k tmpfs '" + small.toStdString() + "'").c_str()) != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    // The unmount runs when the guard goes out of scope, even if an ASSERT returns early; it is
    // created only after the mount succeeded.
    struct Unmount {
        QString path;
        ~Unmount() { std::system(("umount '" + path.toStdString() + "'").c_str()); }
    } unmount{small};
    catalogue_.SetAllMarks(false);
    int pictures = 0;
    // Marks the first two entries larger than 18000 bytes and unmarks all the rest.
    for (int i = 0; i < catalogue_.CatalogueCount(); ++i)
        if (catalogue_.Entries()[static_cast<size_t>(i)].FileSize > 18000 && pictures < 2) {
            catalogue_.Entry(i).Restore = true;
            ++pictures;
        }
    ASSERT_EQ(pictures, 2);
    RestoreRunner runner;
    Recorder recorder;
    const RestoreResult result = runner.Run(engine_, catalogue_, small + u'/', recorder);
    EXPECT_EQ(result.restoredCount, 1);
    EXPECT_EQ(result.failedCount, 1);
    EXPECT_TRUE(result.someFilesFailed);
    const QStringList names = Listing(small + u'/');
    // The failed file leaves nothing behind, not even a ".part".
    ASSERT_EQ(names.size(), 1);
    // The one file left has its catalogue entry's full size, so it is complete.
    EXPECT_EQ(QFileInfo(small + u'/' + names[0]).size(),
              catalogue_.Entries()[static_cast<size_t>(IndexOf(names[0]))].FileSize);
}

// RestoreSession delivers progress and the result as signals handled by the event loop; the test
// runs once to completion and once cancelled.
TEST_F(RestoreOnFixture, SessionReportsThroughTheEventLoopAndCancels) {
    // argc and argv are static because QCoreApplication keeps references to them for its whole
    // lifetime.
    static int argc = 1;
    static char name[] = "core_tests";
    static char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
    // An application is created only when none exists yet, so another test's instance can be
    // reused.
    if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);

    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "whole");
        ASSERT_TRUE(QDir(folder_).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(folder_));
        RestoreSession session;
        std::vector<int> percents;
        std::optional<RestoreResult> finished;
        QEventLoop loop;
        QObject::connect(&session, &RestoreSession::progress, [&](int percent, const TimeLabels&) { percents.push_back(percent); });
        QObject::connect(&session, &RestoreSession::finished, [&](const RestoreResult& result) {
            finished = result;
            loop.quit();
        });
        RestoreRequest request;
        request.engine = &engine_;
        request.catalogue = &catalogue_;
        request.restFolder = folder_;
        request.options.subFolderOf = [](const Restoring&) { return QStringList{u"sub"_s}; };
        ASSERT_TRUE(session.Start(request));
        EXPECT_TRUE(session.IsRunning());
        // A second Start while a restore is running is refused.
        EXPECT_FALSE(session.Start(request));  // one at a time
        // The cancel is issued before the event loop has run at all.
        if (cancel) session.Cancel();
        // Nothing is delivered before the event loop runs.
        EXPECT_FALSE(finished.has_value());
        // A ten-second guard ends the loop if finished never arrives; the ASSERT below then fails
        // instead of hanging.
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        ASSERT_TRUE(finished.has_value());
        EXPECT_FALSE(session.IsRunning());
        EXPECT_EQ(finished->cancelled, cancel);
        if (cancel) {
            // With the default options a cancel leaves the folder empty, including the "sub"
            // folder.
            EXPECT_TRUE(Listing(folder_).isEmpty());
        } else {
            EXPECT_EQ(finished->restoredCount, catalogue_.CatalogueCount());
            ASSERT_FALSE(percents.empty());
            EXPECT_EQ(percents.back(), 100);
            EXPECT_EQ(finished->written.size(), catalogue_.CatalogueCount());
        }
    }
}

// Cancelling midway through one 128 MiB file must remove that file and stop the engine early, even
// in KeepRestored mode.
TEST(RestoreCancel, StopsTheFileBeingWrittenAndLeavesNothing) {
    // A deleted 128 MiB file; the cancel comes once 16 MiB of it are written.
    Localization::Instance().UseBuiltInTexts();
    QTemporaryDir dir;
    EngineBinding engine;
    Catalogue catalogue;
    const QString image = dir.filePath(u"big.img"_s);
    // A null fill leaves the file's body as zeros.
    if (!MakeBigDeletedFile(image, nullptr)) GTEST_SKIP() << "mkfs.fat and mtools needed";
    ASSERT_NO_FATAL_FAILURE(CatalogueAll(image, engine, catalogue));
    ASSERT_EQ(catalogue.CatalogueCount(), 1);
    // 3 header bytes plus 134217723 filler bytes plus 2 trailer bytes make 134217728, exactly 128
    // MiB.
    ASSERT_EQ(catalogue.Entries()[0].FileSize, 134217728);

    const QString out = dir.filePath(u"out/"_s);
    ASSERT_TRUE(EnsureWritableFolder(out));
    RestoreRunner runner;
    // KeepRestored is used so that an empty folder shows that the unfinished file is removed
    // whatever the mode.
    runner.options.cancelMode = CancelMode::KeepRestored;
    // Watches the file being written through a descriptor of its own.
    int watched = -1;
    // Polls up to 200000 times, opening the first file that appears through its own descriptor so
    // that its size can still be read after it is unlinked.
    std::thread watcher([&] {
        for (int round = 0; round < 200000; ++round) {
            const QStringList names = QDir(out).entryList(QDir::Files);
            if (watched < 0 && !names.isEmpty())
                watched = ::open(QFile::encodeName(out + names[0]).constData(), O_RDONLY | O_CLOEXEC);
            struct stat st;
            // st_blocks counts 512-byte units, so the cancel comes once more than 16 MiB (16777216
            // bytes) is actually on disk.
            if (watched >= 0 && ::fstat(watched, &st) == 0 && st.st_blocks * 512 > (16 << 20)) {
                runner.Cancel();
                return;
            }
        }
    });
    Recorder recorder;
    const RestoreResult result = runner.Run(engine, catalogue, out, recorder);
    watcher.join();
    ASSERT_GE(watched, 0);
    struct stat st;
    ASSERT_EQ(::fstat(watched, &st), 0);
    ::close(watched);
    EXPECT_TRUE(result.cancelled);
    // A link count of zero on the still-open descriptor means the file was unlinked while it was
    // being written.
    EXPECT_EQ(st.st_nlink, 0u);                       // unlinked while written
    // Under 96 MiB allocated shows the write stopped well short of the full 128 MiB.
    EXPECT_LT(st.st_blocks * 512, qint64(96) << 20);  // and the engine stopped early
    EXPECT_TRUE(Listing(out).isEmpty());
    EXPECT_EQ(result.restoredCount, 0);
    // A file stopped by the cancel counts as neither restored nor failed.
    EXPECT_EQ(result.failedCount, 0);
}

// One large file: the gauge counts its bytes as they are written, not only
// once the file is done (the window's gauge and the command line's bar both
// read this).
TEST(RestoreProgress, OneLargeFileMovesTheGaugeByBytes) {
    Localization::Instance().UseBuiltInTexts();
    QTemporaryDir dir;
    EngineBinding engine;
    Catalogue catalogue;
    const QString image = dir.filePath(u"big.img"_s);
    // The body is filled with the character 'v' instead of zeros.
    if (!MakeBigDeletedFile(image, "v")) GTEST_SKIP() << "mkfs.fat and mtools needed";
    ASSERT_NO_FATAL_FAILURE(CatalogueAll(image, engine, catalogue));
    ASSERT_EQ(catalogue.CatalogueCount(), 1);

    const QString out = dir.filePath(u"out/"_s);
    ASSERT_TRUE(EnsureWritableFolder(out));
    // RestoreJob is driven directly, so Progress can be sampled from another thread while Run
    // works.
    RestoreJob job(engine, catalogue, out, RestoreOptions{});
    std::atomic<bool> done{false};
    std::vector<double> seen;
    // Busy-samples the gauge until Run returns; seen is read only after join().
    std::thread sampler([&] {
        while (!done.load()) seen.push_back(job.Progress());
    });
    Recorder recorder;
    const RestoreResult result = job.Run(recorder);
    done = true;
    sampler.join();
    ASSERT_EQ(result.restoredCount, 1);
    EXPECT_DOUBLE_EQ(job.Progress(), 1.0);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << "the gauge never goes back";
    // At least one sample strictly between 5% and 95% shows that the gauge moved during the single
    // file.
    const bool between = std::any_of(seen.begin(), seen.end(), [](double p) { return p > 0.05 && p < 0.95; });
    EXPECT_TRUE(between) << "no value inside the file among " << seen.size();
}

// Covers the dated folder's name and its numbering, the writability check, and counting and
// clearing a working folder.
TEST(RestoreFolders, DatedFolderAndChecks) {
    Localization::Instance().UseBuiltInTexts();
    QTemporaryDir dir;
    const QString chosen = dir.path() + u'/';
    const QDate day(2026, 12, 11);
    // The first call yields the bare dated name; once that folder exists the next call adds "
    // (1)", and once that exists too, " (2)".
    const QString first = DatedRestoreFolder(chosen, day);
    EXPECT_EQ(first, chosen + u"Vormand - 11.12.2026/"_s);
    ASSERT_TRUE(EnsureWritableFolder(first));
    EXPECT_EQ(DatedRestoreFolder(chosen, day), chosen + u"Vormand - 11.12.2026 (1)/"_s);
    ASSERT_TRUE(QDir().mkpath(chosen + u"Vormand - 11.12.2026 (1)"_s));
    EXPECT_EQ(DatedRestoreFolder(chosen, day), chosen + u"Vormand - 11.12.2026 (2)/"_s);

    // An empty path is rejected.
    EXPECT_FALSE(EnsureWritableFolder(QString()));
    EXPECT_TRUE(EnsureWritableFolder(chosen + u"a/b/c/"_s));
    EXPECT_TRUE(QDir(chosen + u"a/b/c"_s).exists());
    // The check creates the whole missing path and leaves no probe file in it.
    EXPECT_TRUE(QDir(chosen + u"a/b/c"_s).isEmpty());  // the probe file is gone
    Touch(chosen + u"file"_s);
    // A path that runs through a regular file cannot be created, so the check fails.
    EXPECT_FALSE(EnsureWritableFolder(chosen + u"file/sub/"_s));

    // Counting and clearing a working folder.
    const QString work = chosen + u"work/"_s;
    ASSERT_TRUE(QDir().mkpath(work + u"sub"_s));
    Touch(work + u"1.jpg"_s, QByteArray(100, 'x'));
    Touch(work + u"2.jpg"_s, QByteArray(50, 'y'));
    const FolderCount count = CountFolderFiles(work);
    // Two files and one sub-folder give a count of 3; bytes is only bounded from below by the two
    // files' 150 bytes.
    EXPECT_EQ(count.count, 3);
    EXPECT_GE(count.bytes, 150);
    // Only what the program recorded writing goes (2.jpg is the user's).
    FolderManifest(work).Record(work + u"1.jpg"_s);
    ClearFolderFiles(work);
    EXPECT_TRUE(QDir(work + u"sub"_s).exists());  // the folder stays while anything else remains
    EXPECT_FALSE(QFile::exists(work + u"1.jpg"_s));
    EXPECT_TRUE(QFile::exists(work + u"2.jpg"_s));
    QDir().rmdir(work + u"sub"_s);
    QFile::remove(work + u"2.jpg"_s);
    Touch(work + u"3.jpg"_s);
    FolderManifest(work).Record(work + u"3.jpg"_s);
    ClearFolderFiles(work);
    // With only recorded files left, clearing removes the folder itself.
    EXPECT_FALSE(QDir(work).exists());
    // Calling it again on a folder that is already gone does nothing.
    ClearFolderFiles(work);  // nothing there: nothing happens
}
