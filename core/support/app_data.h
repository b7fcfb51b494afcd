// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own files: the daily log, the application-data folder, the
// temporary-files root with its dated working folder, and the two managers.
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>
#include <string_view>

namespace vormand {

// Raised when the system names no application-data folder.
class AppDataError : public std::runtime_error {
public:
    AppDataError();
};

// The per-user data folder the program's folders live in
// (~/.local/share); throws AppDataError when there is none.
// The folder with one "/" at its end; an empty one stays empty.
QString WithTrailingSlash(const QString& folder);

QString AppDataSpecialFolder();

// GetAppDataFolder: special folder + "Zorv Software/Vormand/", created;
// empty when it cannot be created. Throws AppDataError like the above.
QString GetAppDataFolder();

// DefaultTempRoot: special folder + "/Zorv Software/Vormand", without a
// trailing separator.
QString DefaultTempRoot();

// "1.2.2026": day, month and year without leading zeros.
QString LogDateText(const QDate& date);

// AppFolder for a temporary-files root: root + "ddmmyyyy" + "/", the date
// appended straight to the root's text.
QString AppFolderFor(const QString& root, const QDate& date);

// Log file of a day: GetAppDataFolder() + "log_" + LogDateText + ".txt";
// empty when there is no data folder (the log never goes to the current
// folder, which may be the card being rescued).
QString LogFilePath(const QDate& date);
// Whether a report (the crash report) may be written at `path` now: the
// log's rule, looked up again only when the scanned source changes.
bool ReportMayBeWritten(const QString& path);

// A day's log stops growing at this size (a note says the rest was dropped).
inline constexpr qint64 kDailyLogLimit = 16 << 20;
// Log files older than this many days are removed when a day's log opens.
inline constexpr int kLogKeepDays = 7;
// For tests and benchmarks: another limit (<= 0: the default).
void SetDailyLogLimit(qint64 bytes);

// Details (each found file's dozen steps) are logged only at the debug
// level: the environment variable VORMAND_LOG_DEBUG=1, or SetLogDebug.
bool LogDebugEnabled();
void SetLogDebug(bool on);

// Appends one line to today's log: date and time, "_:", the text,
// " - - - - - - - - - ", the milliseconds since the previous line, " (ms)".
// The file (mode 0600: it names recovered files) stays open for the day, but
// every line goes out in one write(2) on an O_APPEND descriptor as soon as it
// is made, so a crash loses nothing (see LogGroup for the one exception). A
// log moved or deleted meanwhile is made afresh at its path (looked at once a
// millisecond at most). Errors are swallowed. Safe from any thread.
void WriteLog(const QString& text);
// The same for a text already in UTF-8 (a literal: nothing to convert), and
// for such a text followed by a number.
void WriteLog(std::string_view utf8);
inline void WriteLog(const char* utf8) { WriteLog(std::string_view(utf8)); }
void WriteLog(std::string_view utf8, qint64 number);
// The same at the debug level only.
void WriteDebugLog(std::string_view utf8);
inline void WriteDebugLog(const char* utf8) { WriteDebugLog(std::string_view(utf8)); }
void WriteDebugLog(std::string_view utf8, qint64 number);
void WriteDebugLog(const QString& text);

// While one lives, the lines this thread logs are held and go out together
// in one write(2) when the outermost group ends, or sooner with a line of
// another thread. For the lines one step makes within microseconds (a found
// file's dozen): a crash inside the step loses only that step's lines.
class LogGroup {
public:
    LogGroup();
    ~LogGroup();
    LogGroup(const LogGroup&) = delete;
    LogGroup& operator=(const LogGroup&) = delete;
};

// Milliseconds since the system started (the log's tick).
quint64 TickCount();

// Hands out numbered names in the system's temporary folder and deletes
// them again.
class TempManager {
public:
    TempManager();
    ~TempManager();
    TempManager(const TempManager&) = delete;
    TempManager& operator=(const TempManager&) = delete;

    const QString& TempPath() const { return tempPath_; }
    const QStringList& FilesList() const { return files_; }
    // TempPath + next number + ext (ext includes its dot).
    QString AddFile(const QString& ext);
    void ClearFiles();

private:
    QString tempPath_;
    int counter_ = 0;
    QStringList files_;
};

// Folders and files under special folder + "Zorv Software/<name>/", and the
// list of files it deleted (DelList.txt), kept across runs.
class AppDataManager {
public:
    explicit AppDataManager(const QString& productName);
    ~AppDataManager();
    AppDataManager(const AppDataManager&) = delete;
    AppDataManager& operator=(const AppDataManager&) = delete;

    const QString& ApplicationDataPath() const { return appDirectory_; }
    const QStringList& DeletingFiles() const { return deletingFiles_; }
    const QString& AppName() const { return appName_; }

    void UpdateAppDirectory();
    // AppDirectory + name when that folder could be made, else AppDirectory.
    QString AddPath(const QString& appPathName);
    // AppDirectory + path + name when the folder could be made; empty when
    // not, or when checkDeleted is set and the name was deleted before.
    QString AddFile(const QString& path, const QString& name, bool checkDeleted);
    // Copies every file of folder (recursively) below AppDirectory + appPath
    // without replacing existing files; step is called once per file and once
    // per folder.
    void CopyPath(const QString& appPath, const QString& folder, bool checkDeleted,
                  const std::function<void()>& step = {});
    // 1 + the files of folder that AddFile would accept + those of its sub-folders.
    int GetCountElements(const QString& appPath, const QString& folder, bool checkDeleted);
    bool DeleteAppFile(const QString& fileName);
    // Walks path; with deleteAll deletes every file (listing each), stops at
    // the first failure when stopIfFailed, removes the folders when deleteRoot.
    bool DeleteAppPath(const QString& path, bool deleteAll, bool stopIfFailed, bool deleteRoot);

private:
    QString appName_;
    QString appDirectory_;
    QStringList deletingFiles_;
};

}  // namespace vormand
