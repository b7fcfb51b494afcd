// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/support/app_data.h"

#include "core/sources/write_gate.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringEncoder>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <ctime>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vormand {

namespace {

const QString kMaker = QStringLiteral("Zorv Software");
const QString kProduct = QStringLiteral("Vormand");

std::atomic<quint64> g_lastLogTick{0};

// The locale's short date and long time, without a time-zone part.
QString LogStamp(const QDateTime& now) {
    const QLocale locale;
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    timeFormat.remove(QLatin1Char('t'));
    timeFormat = timeFormat.trimmed();
    return locale.toString(now.date(), QLocale::ShortFormat) + u' ' + locale.toString(now.time(), timeFormat);
}

}  // namespace

AppDataError::AppDataError() : std::runtime_error("Ошибка при получении пути к папке \"Application Data\"") {}

QString WithTrailingSlash(const QString& folder) {
    return folder.isEmpty() || folder.endsWith(u'/') ? folder : folder + u'/';
}

QString AppDataSpecialFolder() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (folder.trimmed().isEmpty()) throw AppDataError();
    return folder;
}

QString GetAppDataFolder() {
    const QString folder = WithTrailingSlash(AppDataSpecialFolder()) + kMaker + u'/' + kProduct + u'/';
    if (!QDir().mkpath(folder)) return {};
    return folder;
}

QString DefaultTempRoot() {
    const QString special = AppDataSpecialFolder();
    QDir().mkpath(special);
    return WithTrailingSlash(special) + kMaker + u'/' + kProduct;
}

QString LogDateText(const QDate& date) {
    return QStringLiteral("%1.%2.%3").arg(date.day()).arg(date.month()).arg(date.year());
}

QString AppFolderFor(const QString& root, const QDate& date) {
    return WithTrailingSlash(root) + date.toString(QStringLiteral("ddMMyyyy")) + u'/';
}

namespace {

// The log's rule, for the log and for the crash report beside it: nothing
// onto the volume being scanned.
bool LogRuleAllows(const QString& path) {
    return ScanSourceGate()->Check(WriteKind::LogFolder, path) == GateVerdict::Write;
}

// The data folder's path, made only when the write gate lets the log go
// there; empty otherwise.
QString LogFolder() {
    QString folder;
    try {
        folder = WithTrailingSlash(AppDataSpecialFolder()) + kMaker + u'/' + kProduct + u'/';
    } catch (const AppDataError&) {
        return {};
    }
    if (!LogRuleAllows(folder)) return {};
    return QDir().mkpath(folder) ? folder : QString();
}

std::atomic<qint64> g_logLimit{kDailyLogLimit};
std::atomic<int> g_logDebug{-1};  // -1: not looked up yet

}  // namespace

QString LogFilePath(const QDate& date) {
    const QString folder = LogFolder();
    if (folder.isEmpty()) return {};
    return folder + QStringLiteral("log_") + LogDateText(date) + QStringLiteral(".txt");
}

bool ReportMayBeWritten(const QString& path) {
    static std::mutex mutex;
    static quint64 seenGeneration = ~quint64(0);
    static QString seenPath;
    static bool allowed = true;
    const std::lock_guard lock(mutex);
    if (const quint64 generation = ScanSourceGeneration(); generation != seenGeneration || path != seenPath) {
        seenGeneration = generation;
        seenPath = path;
        allowed = LogRuleAllows(path);
    }
    return allowed;
}

void SetDailyLogLimit(qint64 bytes) { g_logLimit.store(bytes > 0 ? bytes : kDailyLogLimit); }

bool LogDebugEnabled() {
    int on = g_logDebug.load(std::memory_order_relaxed);
    if (on < 0) {
        on = qEnvironmentVariableIntValue("VORMAND_LOG_DEBUG") != 0 ? 1 : 0;
        g_logDebug.store(on);
    }
    return on != 0;
}

void SetLogDebug(bool on) { g_logDebug.store(on ? 1 : 0); }

quint64 TickCount() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<quint64>(now.tv_sec) * 1000u + static_cast<quint64>(now.tv_nsec) / 1000000u;
}

namespace {

// The log stays open for the day: a scan logs several lines per found file,
// and finding the folder and opening the file for each of them cost more
// than the scan itself. Whether the path still names the open file is
// looked at once a millisecond at most: a stat per line would cost a
// scan more than the write itself.
struct OpenLog {
    std::mutex mutex;
    QDate date;
    int fd = -1;
    QByteArray path;
    dev_t dev = 0;
    ino_t ino = 0;
    quint64 checkedAt = 0;
    quint64 failedAt = 0;
    quint64 offsetCheckedAt = 0;
    int utcOffset = 0;
    qint64 epochMinusTick = 0;
    qint64 day = LLONG_MIN;
    QDate today;
    qint64 stampSecond = -1;
    QByteArray stamp;
    // Whole lines not written yet: only while some thread holds a LogGroup.
    std::string pending;
    qint64 size = 0;      // of the open file
    bool capped = false;  // the day's limit is reached: lines are dropped
    quint64 gateGeneration = 0;
    QStringEncoder encoder{QStringEncoder::Utf8};
};

OpenLog& Log() {
    static OpenLog log;
    return log;
}

thread_local int t_groupDepth = 0;

void WriteAll(int fd, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
}

void WritePending(OpenLog& log) {
    if (log.fd >= 0 && !log.capped && log.size + qint64(log.pending.size()) > g_logLimit.load()) {
        // A runaway scan must not fill the disk (maybe the one restored to).
        log.capped = true;
        static constexpr char kNote[] =
            "-- the log has reached its size limit for today; further lines of this day are dropped --\r\n";
        WriteAll(log.fd, kNote, sizeof kNote - 1);
        log.size += qint64(sizeof kNote - 1);
    }
    if (log.capped) {
        log.pending.clear();
        return;
    }
    log.size += qint64(log.pending.size());
    size_t done = 0;
    while (log.fd >= 0 && done < log.pending.size()) {
        const ssize_t n = ::write(log.fd, log.pending.data() + done, log.pending.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    log.pending.clear();
}

// Days older than kLogKeepDays go; only names the log itself gives.
void RemoveOldLogs(const QString& folder, const QDate& today) {
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("log_*.txt")}, QDir::Files | QDir::NoSymLinks)) {
        const QStringList parts = name.mid(4, name.size() - 8).split(u'.');
        if (parts.size() != 3) continue;
        const QDate day(parts[2].toInt(), parts[1].toInt(), parts[0].toInt());
        if (day.isValid() && LogDateText(day) == parts.join(u'.') && day.daysTo(today) > kLogKeepDays)
            QFile::remove(dir.filePath(name));
    }
}

// Said once on stderr: a log that cannot be had is no reason to stop.
void SayNoLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::fputs("Vormand: no usable data folder (or it lies on the volume being scanned): no log file is "
                   "written\n",
                   stderr);
    });
}

bool OpenLogFile(OpenLog& log, const QDate& date) {
    // Lines of the old day or of a moved file belong to that file.
    WritePending(log);
    if (log.fd >= 0) ::close(log.fd);
    log.fd = -1;
    log.date = date;
    log.gateGeneration = ScanSourceGeneration();
    const QString path = LogFilePath(date);
    if (path.isEmpty()) {
        SayNoLog();
        return false;
    }
    log.path = QFile::encodeName(path);
    RemoveOldLogs(QFileInfo(path).absolutePath(), date);
    const int fd = ::open(log.path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return false;
    }
    // A log from before 0600 was the rule still lets others read the names.
    if ((st.st_mode & 077) != 0 && st.st_uid == ::geteuid()) ::fchmod(fd, 0600);
    log.fd = fd;
    log.dev = st.st_dev;
    log.ino = st.st_ino;
    log.size = st.st_size;
    log.capped = st.st_size >= g_logLimit.load();
    return true;
}

bool StillAtPath(OpenLog& log, quint64 tick) {
    if (tick == log.checkedAt) return true;
    log.checkedAt = tick;
    struct stat st;
    return ::stat(log.path.constData(), &st) == 0 && st.st_dev == log.dev && st.st_ino == log.ino;
}

// Formats one line straight into the pending bytes: putText gets room for
// textBound bytes and returns the end of what it wrote. The line goes out
// at once unless this thread holds a LogGroup.
template <typename PutText>
void AppendLine(size_t textBound, PutText&& putText) {
    OpenLog& log = Log();
    // One clock read per line: the wall clock is the tick plus a distance
    // looked up once a minute with the local time's offset (asking for
    // local time re-reads the time-zone file each time).
    const quint64 tick = TickCount();
    try {
        std::lock_guard<std::mutex> lock(log.mutex);
        if (log.offsetCheckedAt == 0 || tick - log.offsetCheckedAt >= 60000) {
            const QDateTime now = QDateTime::currentDateTime();
            log.utcOffset = now.offsetFromUtc();
            log.epochMinusTick = now.toMSecsSinceEpoch() - static_cast<qint64>(TickCount());
            log.offsetCheckedAt = tick;
        }
        const qint64 second =
            (static_cast<qint64>(tick) + log.epochMinusTick) / 1000 + static_cast<qint64>(log.utcOffset);
        const qint64 day = second >= 0 ? second / 86400 : (second - 86399) / 86400;
        if (day != log.day) {
            log.day = day;
            log.today = QDate(1970, 1, 1).addDays(day);
        }
        // A new source: the log's place is put to the gate again.
        const bool newSource = log.gateGeneration != ScanSourceGeneration();
        if (log.fd < 0 || log.date != log.today || newSource || !StillAtPath(log, tick)) {
            // An unwritable folder is tried again once a second, not per line.
            if (log.fd >= 0 || log.date != log.today || newSource || tick - log.failedAt >= 1000) {
                if (!OpenLogFile(log, log.today)) log.failedAt = tick;
            }
        }
        if (log.fd >= 0) {
            // The stamp changes once a second; formatting it is the dear part.
            if (second != log.stampSecond) {
                const QDateTime now = QDateTime::fromSecsSinceEpoch(second - log.utcOffset, Qt::OffsetFromUTC,
                                                                    log.utcOffset);
                log.stamp = LogStamp(now).toUtf8() + "_:";
                log.stampSecond = second;
            }
            static constexpr char kMiddle[] = " - - - - - - - - - ";
            static constexpr char kEnd[] = " (ms)\r\n";
            constexpr size_t kNumber = 20;  // digits of any 64-bit count
            std::string& line = log.pending;
            const size_t start = line.size();
            line.resize(start + static_cast<size_t>(log.stamp.size()) + textBound + sizeof kMiddle + kNumber +
                        sizeof kEnd);
            char* out = line.data() + start;
            out = std::copy_n(log.stamp.constData(), log.stamp.size(), out);
            out = putText(log, out);
            // Fixed lengths: copied inline, not through a library call per piece.
            std::memcpy(out, kMiddle, sizeof kMiddle - 1);
            out += sizeof kMiddle - 1;
            out = std::to_chars(out, out + kNumber, tick - g_lastLogTick.load()).ptr;
            std::memcpy(out, kEnd, sizeof kEnd - 1);
            out += sizeof kEnd - 1;
            line.resize(static_cast<size_t>(out - line.data()));
            // One write per line unless a group holds it: O_APPEND keeps
            // lines whole, and nothing waits in a buffer for a crash to lose.
            // A line of another thread takes the held ones along, in order.
            if (t_groupDepth == 0) WritePending(log);
        }
    } catch (...) {
        // A log line that cannot be written is lost.
    }
    g_lastLogTick.store(tick);
}

char* PutUtf8(char* out, std::string_view utf8) { return std::copy_n(utf8.data(), utf8.size(), out); }

}  // namespace

void WriteLog(const QString& text) {
    // Room for the text's UTF-8 at three bytes per UTF-16 unit, encoded in place.
    AppendLine(3 * static_cast<size_t>(text.size()),
               [&](OpenLog& log, char* out) { return log.encoder.appendToBuffer(out, text); });
}

void WriteLog(std::string_view utf8) {
    AppendLine(utf8.size(), [&](OpenLog&, char* out) { return PutUtf8(out, utf8); });
}

void WriteLog(std::string_view utf8, qint64 number) {
    AppendLine(utf8.size() + 24, [&](OpenLog&, char* out) {
        out = PutUtf8(out, utf8);
        return std::to_chars(out, out + 24, number).ptr;
    });
}

void WriteDebugLog(std::string_view utf8) {
    if (LogDebugEnabled()) WriteLog(utf8);
}

void WriteDebugLog(std::string_view utf8, qint64 number) {
    if (LogDebugEnabled()) WriteLog(utf8, number);
}

void WriteDebugLog(const QString& text) {
    if (LogDebugEnabled()) WriteLog(text);
}

LogGroup::LogGroup() { ++t_groupDepth; }

LogGroup::~LogGroup() {
    if (--t_groupDepth > 0) return;
    OpenLog& log = Log();
    try {
        std::lock_guard<std::mutex> lock(log.mutex);
        WritePending(log);
    } catch (...) {
    }
}

TempManager::TempManager() : tempPath_(WithTrailingSlash(QDir::tempPath())) {}

TempManager::~TempManager() { ClearFiles(); }

QString TempManager::AddFile(const QString& ext) {
    QDir().mkpath(tempPath_);
    ++counter_;
    const QString path = tempPath_ + QString::number(counter_) + ext;
    files_ << path;
    return path;
}

void TempManager::ClearFiles() {
    for (const QString& path : std::as_const(files_))
        if (QFileInfo::exists(path)) QFile::remove(path);
    files_.clear();
    counter_ = 0;
}

AppDataManager::AppDataManager(const QString& productName) {
    appName_ = productName.trimmed();
    if (appName_.isEmpty()) appName_ = QStringLiteral("Unkown");
    UpdateAppDirectory();
}

AppDataManager::~AppDataManager() {
    if (appDirectory_.isEmpty() || !QFileInfo(appDirectory_).isDir()) return;
    QSaveFile file(appDirectory_ + QStringLiteral("DelList.txt"));
    if (!file.open(QIODevice::WriteOnly)) return;
    for (const QString& name : std::as_const(deletingFiles_)) file.write((name + QStringLiteral("\r\n")).toUtf8());
    file.commit();
}

void AppDataManager::UpdateAppDirectory() {
    try {
        appDirectory_ = WithTrailingSlash(AppDataSpecialFolder()) + kMaker + u'/' + appName_ + u'/';
    } catch (const AppDataError&) {
        appDirectory_.clear();
    }
    deletingFiles_.clear();
    if (appDirectory_.isEmpty() || !QDir().mkpath(appDirectory_)) return;
    QFile list(appDirectory_ + QStringLiteral("DelList.txt"));
    if (!list.open(QIODevice::ReadOnly)) return;
    const QStringList lines = QString::fromUtf8(list.readAll()).split(u'\n');
    for (QString line : lines) {
        if (line.endsWith(u'\r')) line.chop(1);
        if (!line.isEmpty()) deletingFiles_ << line;
    }
}

QString AppDataManager::AddPath(const QString& appPathName) {
    const QString folder = appDirectory_ + appPathName;
    return QDir().mkpath(folder) ? folder : appDirectory_;
}

QString AppDataManager::AddFile(const QString& path, const QString& name, bool checkDeleted) {
    if (!QDir().mkpath(appDirectory_ + path)) return {};
    if (checkDeleted && deletingFiles_.contains(name)) return {};
    return appDirectory_ + path + name;
}

void AppDataManager::CopyPath(const QString& appPath, const QString& folder, bool checkDeleted,
                              const std::function<void()>& step) {
    const QDir source(folder);
    const QString target = WithTrailingSlash(appPath);
    for (const QFileInfo& entry : source.entryInfoList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString path = AddFile(target, entry.fileName(), checkDeleted);
        if (!path.isEmpty() && !QFileInfo::exists(path)) QFile::copy(entry.filePath(), path);
        if (step) step();
    }
    for (const QFileInfo& entry : source.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (entry.isSymLink()) continue;
        CopyPath(target + entry.fileName(), entry.filePath(), checkDeleted, step);
    }
    if (step) step();
}

int AppDataManager::GetCountElements(const QString& appPath, const QString& folder, bool checkDeleted) {
    const QDir source(folder);
    const QString target = WithTrailingSlash(appPath);
    int count = 1;
    for (const QFileInfo& entry : source.entryInfoList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden))
        if (!AddFile(target, entry.fileName(), checkDeleted).isEmpty()) ++count;
    for (const QFileInfo& entry : source.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
        if (!entry.isSymLink()) count += GetCountElements(target + entry.fileName(), entry.filePath(), checkDeleted);
    return count;
}

bool AppDataManager::DeleteAppFile(const QString& fileName) {
    if (!QFileInfo::exists(fileName) || !QFile::remove(fileName)) return false;
    deletingFiles_ << fileName;
    return true;
}

bool AppDataManager::DeleteAppPath(const QString& path, bool deleteAll, bool stopIfFailed, bool deleteRoot) {
    QDir folder(path);
    if (!folder.exists()) return false;
    bool ok = true;
    const QFileInfoList entries = folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        // A link is removed itself, never followed.
        if (entry.isDir() && !entry.isSymLink()) {
            ok = DeleteAppPath(entry.filePath(), deleteAll, stopIfFailed, deleteRoot) && ok;
        } else if (deleteAll) {
            if (!entry.isSymLink()) QFile::setPermissions(entry.filePath(), QFile::ReadOwner | QFile::WriteOwner);
            if (QFile::remove(entry.filePath()))
                deletingFiles_ << entry.filePath();
            else
                ok = false;
        }
        if (!ok && stopIfFailed) return false;
    }
    if (deleteRoot && !QDir().rmdir(path)) ok = false;
    return ok;
}

}  // namespace vormand
