// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/support/app_data.h"

#include "core/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <thread>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace vormand;
using namespace Qt::StringLiterals;

namespace {

// Every core test writes its log lines and settings into a throw-away home.
class ThrowAwayHome : public ::testing::Environment {
public:
    // Runs once before the tests. It makes a fresh temporary directory and points the XDG data and
    // config homes into it, so the log folder and settings the tests write land there.
    void SetUp() override {
        home_ = std::make_unique<QTemporaryDir>();
        qputenv("XDG_DATA_HOME", QFile::encodeName(home_->filePath(u"share"_s)));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home_->filePath(u"config"_s)));
    }
    // Resetting the pointer deletes the temporary directory and everything written under it.
    void TearDown() override { home_.reset(); }

private:
    // Held by pointer so the directory is created in SetUp and removed in TearDown, not at static
    // construction.
    std::unique_ptr<QTemporaryDir> home_;
};

// gtest takes ownership of the environment it is handed. The returned pointer is kept only so the
// registration runs during static initialisation.
[[maybe_unused]] ::testing::Environment* const g_home = ::testing::AddGlobalTestEnvironment(new ThrowAwayHome);

}  // namespace

// Checks the names built from the data home. The app folder ends in a slash and the temp root does
// not. A dated folder pads day and month to two digits and then adds the year, so 5 March 2026
// gives "05032026".
TEST(AppData, FolderNames) {
    const QString data = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
    EXPECT_EQ(GetAppDataFolder(), data + u"/Zorv Software/Vormand/"_s);
    EXPECT_TRUE(QDir(GetAppDataFolder()).exists());
    EXPECT_EQ(DefaultTempRoot(), data + u"/Zorv Software/Vormand"_s);
    // The dated folder lies inside the root, whether or not its text ends in "/".
    EXPECT_EQ(AppFolderFor(DefaultTempRoot(), QDate(2026, 12, 11)), data + u"/Zorv Software/Vormand/11122026/"_s);
    EXPECT_EQ(AppFolderFor(u"/srv/tmp/"_s, QDate(2026, 3, 5)), u"/srv/tmp/05032026/"_s);
    EXPECT_EQ(AppFolderFor(u"/srv/tmp"_s, QDate(2026, 3, 5)), u"/srv/tmp/05032026/"_s);
    // The log's date text drops the padding: 5 March 2026 gives "5.3.2026". The log file is
    // log_<that>.txt inside the app folder.
    EXPECT_EQ(LogDateText(QDate(2026, 3, 5)), u"5.3.2026"_s);
    EXPECT_EQ(LogDateText(QDate(2026, 12, 11)), u"11.12.2026"_s);
    EXPECT_TRUE(LogFilePath(QDate(2026, 3, 5)).endsWith(u"/Zorv Software/Vormand/log_5.3.2026.txt"_s));
}

// Starts from a removed file so today's log holds only these two lines.
TEST(AppData, LogLines) {
    const QString path = LogFilePath(QDate::currentDate());
    QFile::remove(path);
    WriteLog(u"Подготовка к сканированию"_s);
    // The 120 ms pause makes the second line's millisecond figure at least 100, which the bounds
    // below check. The upper bound of 5000 leaves room for a slow machine.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    WriteLog(u"second"_s);
    // The log must not be readable by group or others, so the masked permissions must be empty.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // Lines end in CRLF, so two lines split into three parts, the last one empty.
    const QStringList lines = text.split(u"\r\n"_s);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[2].isEmpty());
    // Expected line shape: a non-space start, then "_:" and the message, nine "- " dashes, and a
    // number followed by "(ms)". Capture 1 is the message and capture 2 the milliseconds.
    static const QRegularExpression shape(u"^\\S.*_:(.*) - - - - - - - - - (\\d+) \\(ms\\)$"_s);
    const QRegularExpressionMatch first = shape.match(lines[0]);
    const QRegularExpressionMatch second = shape.match(lines[1]);
    ASSERT_TRUE(first.hasMatch()) << lines[0].toStdString();
    ASSERT_TRUE(second.hasMatch()) << lines[1].toStdString();
    EXPECT_EQ(first.captured(1), u"Подготовка к сканированию"_s);
    EXPECT_GE(second.captured(2).toLongLong(), 100);
    EXPECT_LT(second.captured(2).toLongLong(), 5000);
}

// A line written just before the process is killed must already be in the file, since SIGKILL runs
// no flush or exit handlers.
TEST(AppData, LogLineSurvivesAKilledProcess) {
    const QString path = LogFilePath(QDate::currentDate());
    QFile::remove(path);
    // Written before the fork, so the child inherits a log the parent has already opened.
    WriteLog(u"open for the day"_s);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child writes and kills itself at once. _exit is reached only if kill returns.
        WriteLog(u"last words"_s);
        ::kill(::getpid(), SIGKILL);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // WIFSIGNALED confirms the child died by the signal and did not reach _exit.
    ASSERT_TRUE(WIFSIGNALED(status));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("_:last words - - - "));
}

// When the log file is renamed or deleted under the running program, the next line must go to a
// new file at the dated path and not into the moved one.
TEST(AppData, MovedLogIsMadeAfreshAtItsPath) {
    const QString path = LogFilePath(QDate::currentDate());
    QFile::remove(path);
    WriteLog(u"before"_s);
    const QString moved = path + u".old"_s;
    QFile::remove(moved);
    ASSERT_TRUE(QFile::rename(path, moved));
    // The path is looked at once a millisecond at most.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    WriteLog(u"after"_s);
    // A missing file reads as empty, so the contains() checks fail instead of the open aborting
    // the test.
    auto text = [](const QString& name) {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    EXPECT_TRUE(text(moved).contains("_:before"));
    EXPECT_FALSE(text(moved).contains("_:after"));
    EXPECT_TRUE(text(path).contains("_:after"));
    EXPECT_FALSE(text(path).contains("_:before"));
    // Deleted under the running program: the same.
    ASSERT_TRUE(QFile::remove(path));
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    WriteLog(u"again"_s);
    EXPECT_TRUE(text(path).contains("_:again"));
}

// The narrow-string forms of WriteLog, including the one that appends a number, must give the same
// text as the QString form. "цикл по файлам " with -42 yields "цикл по файлам -42" both ways.
TEST(AppData, Utf8LinesMatchTheTextOnes) {
    const QString path = LogFilePath(QDate::currentDate());
    QFile::remove(path);
    // The path is looked at once a millisecond at most.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    WriteLog(u"цикл по файлам "_s + QString::number(-42));
    WriteLog("цикл по файлам ", -42);
    WriteLog(u"проверка"_s);
    WriteLog("проверка");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList texts;
    // A line that fails to match gives an empty capture, which then fails the list comparison
    // below.
    static const QRegularExpression shape(u"_:(.*) - - - - - - - - - \\d+ \\(ms\\)$"_s);
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u"\r\n"_s, Qt::SkipEmptyParts))
        texts << shape.match(line).captured(1);
    EXPECT_EQ(texts, QStringList({u"цикл по файлам -42"_s, u"цикл по файлам -42"_s, u"проверка"_s, u"проверка"_s}));
}

// Lines written while a LogGroup lives are held back. Nested groups count, so only the end of the
// outermost group releases them.
TEST(AppData, GroupedLinesGoOutTogetherAndInOrder) {
    const QString path = LogFilePath(QDate::currentDate());
    QFile::remove(path);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    auto text = [&path] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    WriteLog("alone");
    {
        const LogGroup outer;
        WriteLog("first held");
        {
            const LogGroup inner;
            WriteLog(u"second held"_s);
        }
        // Only the outermost group lets them go.
        EXPECT_FALSE(text().contains("held"));
        // A line of another thread takes the held ones along, after them.
        std::thread([] { WriteLog("other thread"); }).join();
        const QByteArray now = text();
        // The other thread's line pushed the held lines out first, so both held lines come before
        // it and keep their own order.
        EXPECT_LT(now.indexOf("_:second held"), now.indexOf("_:other thread"));
        EXPECT_LT(now.indexOf("_:first held"), now.indexOf("_:second held"));
        // Held again after that push, since the outer group is still alive.
        WriteLog("third held");
        EXPECT_FALSE(text().contains("third held"));
    }
    const QByteArray all = text();
    // Five lines in all: alone, first held, second held, other thread, third held.
    EXPECT_EQ(all.count("\r\n"), 5);
    EXPECT_GT(all.indexOf("_:third held"), all.indexOf("_:other thread"));
    // A group's lines are not lost to a crash after it ends.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        {
            // The group ends before the kill, so its line must already be in the file when the
            // process dies.
            const LogGroup lines;
            WriteLog("grouped last words");
        }
        ::kill(::getpid(), SIGKILL);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(text().contains("_:grouped last words - - - "));
}

// AddFile numbers names from 1 inside the temp path and keeps the given suffix. ClearFiles deletes
// them and starts the count again at 1.
TEST(TempManager, NumberedFilesAreCleared) {
    QStringList handedOut;
    {
        TempManager temp;
        EXPECT_TRUE(temp.TempPath().endsWith(u'/'));
        const QString first = temp.AddFile(u".jpg"_s);
        const QString second = temp.AddFile(u".png"_s);
        EXPECT_EQ(first, temp.TempPath() + u"1.jpg"_s);
        EXPECT_EQ(second, temp.TempPath() + u"2.png"_s);
        // Only the first name is made on disk, so its disappearance is what shows ClearFiles
        // deletes files.
        QFile(first).open(QIODevice::WriteOnly);
        // Copied before clearing, while the list still held both names.
        handedOut = temp.FilesList();
        temp.ClearFiles();
        EXPECT_FALSE(QFile::exists(first));
        EXPECT_EQ(temp.AddFile(u".x"_s), temp.TempPath() + u"1.x"_s);
    }
    EXPECT_EQ(handedOut.size(), 2);
}

// The application name is trimmed, and a blank name becomes "Unkown". Deleted files go into a list
// that outlasts the manager, so a new manager with the same name reads it back.
TEST(AppDataManager, DeletedListSurvivesRuns) {
    QString deleted;
    {
        AppDataManager manager(u"  VormandTest  "_s);
        EXPECT_EQ(manager.AppName(), u"VormandTest"_s);
        const QString folder = manager.AddPath(u"work/"_s);
        EXPECT_TRUE(folder.endsWith(u"/Zorv Software/VormandTest/work/"_s));
        // The third argument asks for a check against the deleted list. The name is fresh here, so
        // a path comes back.
        deleted = manager.AddFile(u"work/"_s, u"a.txt"_s, true);
        QFile(deleted).open(QIODevice::WriteOnly);
        EXPECT_TRUE(manager.DeleteAppFile(deleted));
        // Deleting the same file a second time reports false.
        EXPECT_FALSE(manager.DeleteAppFile(deleted));
        // A listed name is refused when asked to check.
        EXPECT_TRUE(manager.AddFile(u"work/"_s, deleted, true).isEmpty());
    }
    AppDataManager again(u"VormandTest"_s);
    EXPECT_EQ(again.DeletingFiles(), QStringList{deleted});
    EXPECT_EQ(AppDataManager(u"   "_s).AppName(), u"Unkown"_s);
}

// Deleting the tree with these flags must remove the symlink itself and not the directory it
// points at, so the file outside survives.
TEST(AppDataManager, DeletePathDoesNotFollowLinks) {
    QTemporaryDir outside;
    QFile keep(outside.filePath(u"keep.txt"_s));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    AppDataManager manager(u"VormandLinks"_s);
    const QString folder = manager.AddPath(u"tree/sub/"_s);
    QFile(folder + u"f.bin"_s).open(QIODevice::WriteOnly);
    // The link sits two levels down, under tree/sub.
    ASSERT_TRUE(QFile::link(outside.path(), folder + u"link"_s));
    EXPECT_TRUE(manager.DeleteAppPath(manager.ApplicationDataPath() + u"tree"_s, true, false, true));
    EXPECT_FALSE(QDir(manager.ApplicationDataPath() + u"tree"_s).exists());
    EXPECT_TRUE(QFile::exists(outside.filePath(u"keep.txt"_s)));
}

// A daily cap of 64 KiB. Writing stops near the cap, and a single "size limit" note closes the
// file with "dropped --". The size bound leaves 200 bytes for that note.
TEST(AppData, DailyLogStopsAtItsLimit) {
    const QString path = LogFilePath(QDate::currentDate());
    QFile::remove(path);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    SetDailyLogLimit(64 << 10);
    for (int i = 0; i < 5000; ++i) WriteLog("a found file's line, long enough to fill the day: ", i);
    // Reset so the cap does not carry into later tests.
    SetDailyLogLimit(0);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_LE(text.size(), (64 << 10) + 200);
    EXPECT_GT(text.size(), 60 << 10);
    EXPECT_EQ(text.count("size limit"), 1);
    EXPECT_TRUE(text.endsWith("dropped --\r\n"));
    QFile::remove(path);
}

// Opening a new day's file removes dated logs older than a week. A log from eight days ago goes,
// one from six days ago stays, and names not in the log's date form are left alone.
TEST(AppData, OldDaysAreRemoved) {
    const QString path = LogFilePath(QDate::currentDate());
    const QString folder = QFileInfo(path).absolutePath() + u'/';
    const QDate today = QDate::currentDate();
    const QString old = folder + u"log_"_s + LogDateText(today.addDays(-8)) + u".txt"_s;
    const QString recent = folder + u"log_"_s + LogDateText(today.addDays(-6)) + u".txt"_s;
    const QString other = folder + u"log_notes.txt"_s;  // not a name the log gives
    for (const QString& name : {old, recent, other}) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Removing today's file and waiting past the check interval makes the next line open it
    // afresh, and that is when the old logs are cleared.
    QFile::remove(path);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    WriteLog(u"a new day's file"_s);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_TRUE(QFile::exists(recent));
    EXPECT_TRUE(QFile::exists(other));
}

// If the data folder cannot be made, LogFilePath gives an empty string. The line must then be
// dropped, not written relative to the working directory.
TEST(AppData, NoDataFolderMeansNoLogNotOneInTheCurrentFolder) {
    const QByteArray data = qgetenv("XDG_DATA_HOME");
    const QString cwd = QDir::currentPath();
    QTemporaryDir here;
    ASSERT_TRUE(QDir::setCurrent(here.path()));
    QFile::remove(LogFilePath(QDate::currentDate()));
    // /proc/version is a file, so no directory can be created below it.
    qputenv("XDG_DATA_HOME", "/proc/version/cannot-be-made");
    EXPECT_TRUE(LogFilePath(QDate::currentDate()).isEmpty());
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    WriteLog(u"nowhere to go"_s);
    qputenv("XDG_DATA_HOME", data);
    QDir::setCurrent(cwd);
    // Checked after restoring the environment: nothing may have been written into the temporary
    // working directory.
    EXPECT_TRUE(QDir(here.path()).isEmpty());
    // A log that could not be opened is tried again after a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
}

// Debug lines are written only while SetLogDebug(true) is in force, and ordinary lines are written
// either way.
TEST(AppData, DetailsOnlyAtTheDebugLevel) {
    const QString path = LogFilePath(QDate::currentDate());
    QFile::remove(path);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    SetLogDebug(false);
    WriteDebugLog("a step of a found file");
    WriteLog(u"a found file"_s);
    SetLogDebug(true);
    WriteDebugLog("a detail asked for");
    // Turned off again so later tests do not inherit debug output.
    SetLogDebug(false);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_FALSE(text.contains("a step of a found file"));
    EXPECT_TRUE(text.contains("a found file"));
    EXPECT_TRUE(text.contains("a detail asked for"));
}
