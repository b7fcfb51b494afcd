// vormand-cli: scans a volume for deleted files and restores them.
#include "cli/json_line.h"
#include "core/engine_binding.h"
#include "core/file_naming.h"
#include "core/time_texts.h"
#include "core/volume_probe.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <optional>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <set>
#include <thread>
#include <vector>

namespace vormand::cli {
namespace {

using namespace Qt::StringLiterals;

enum ExitCode : int {
    kExitOk = 0,
    kExitFailure = 1,
    kExitUsage = 2,
    kExitSource = 3,
    kExitSomeFailed = 4,
    kExitTarget = 5,
    kExitInterrupted = 130,
};

std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int) { g_interrupted.store(true); }

void InstallInterruptHandler() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnInterrupt;
    // A second Ctrl-C ends the program the usual way.
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

void Out(const QByteArray& line) {
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
}

void Err(const QString& text) {
    const QByteArray line = "vormand-cli: " + text.toUtf8() + "\n";
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
}

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

const char kUsage[] =
    "Usage:\n"
    "  vormand-cli scan SOURCE [--fast|--full] [--json] [--codepage N]\n"
    "  vormand-cli restore SOURCE --to DIR [--fast|--full] [--only I,J,...] [--keep-paths]\n"
    "                      [--codepage N]\n"
    "  vormand-cli --help\n"
    "\n"
    "SOURCE is a block device or a disk image file; it is only ever read.\n"
    "Exit status: 0 done, 2 bad usage, 3 source cannot be opened or holds no\n"
    "supported file system, 4 some files could not be restored, 5 the target\n"
    "folder cannot be written, 130 interrupted.\n";

int UsageError(const QString& text) {
    Err(text);
    std::fputs(kUsage, stderr);
    return kExitUsage;
}

struct Options {
    QString command;
    QString source;
    bool full = false;
    bool json = false;
    bool keepPaths = false;
    QString targetDir;
    std::optional<std::set<uint32_t>> only;
    std::optional<int> codePage;
};

bool ParseIndexList(const QString& text, std::set<uint32_t>& out) {
    const QStringList parts = text.split(u',', Qt::SkipEmptyParts);
    if (parts.isEmpty()) return false;
    for (const QString& part : parts) {
        bool ok = false;
        const qulonglong value = part.trimmed().toULongLong(&ok);
        if (!ok || value > 0xFFFFFFFFull) return false;
        out.insert(static_cast<uint32_t>(value));
    }
    return true;
}

// Returns kExitOk or the usage error already reported.
int ParseOptions(const QStringList& args, Options& options) {
    if (args.size() < 2) return UsageError(QStringLiteral("no command given"));
    options.command = args.at(1);
    if (options.command != u"scan" && options.command != u"restore")
        return UsageError(QStringLiteral("unknown command '%1'").arg(options.command));
    bool fastGiven = false;
    for (qsizetype i = 2; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        auto value = [&](QString& into) {
            if (i + 1 >= args.size()) return false;
            into = args.at(++i);
            return true;
        };
        if (arg == u"--fast") {
            fastGiven = true;
        } else if (arg == u"--full") {
            options.full = true;
        } else if (arg == u"--json") {
            options.json = true;
        } else if (arg == u"--keep-paths" && options.command == u"restore") {
            options.keepPaths = true;
        } else if (arg == u"--to" && options.command == u"restore") {
            if (!value(options.targetDir)) return UsageError(QStringLiteral("--to needs a folder"));
        } else if (arg == u"--only" && options.command == u"restore") {
            QString list;
            std::set<uint32_t> indexes;
            if (!value(list) || !ParseIndexList(list, indexes))
                return UsageError(QStringLiteral("--only needs a list of record indexes such as 0,3,7"));
            options.only = std::move(indexes);
        } else if (arg == u"--codepage") {
            QString text;
            bool ok = false;
            const int page = value(text) ? text.toInt(&ok) : 0;
            if (!ok || page <= 0 || page > 65535)
                return UsageError(QStringLiteral("--codepage needs a code page number such as 437 or 866"));
            options.codePage = page;
        } else if (arg.startsWith(u"--")) {
            return UsageError(QStringLiteral("unknown option '%1'").arg(arg));
        } else if (options.source.isEmpty()) {
            options.source = arg;
        } else {
            return UsageError(QStringLiteral("unexpected argument '%1'").arg(arg));
        }
    }
    if (fastGiven && options.full) return UsageError(QStringLiteral("--fast and --full exclude each other"));
    if (options.source.isEmpty()) return UsageError(QStringLiteral("no SOURCE given"));
    if (options.command == u"restore" && options.targetDir.isEmpty())
        return UsageError(QStringLiteral("restore needs --to DIR"));
    return kExitOk;
}

QString SourceProblemText(const QString& source, SourceProblem problem, int error) {
    switch (problem) {
    case SourceProblem::NotFound:
        return QStringLiteral("%1: no such device or file").arg(source);
    case SourceProblem::PermissionDenied:
        return QStringLiteral(
                   "%1: permission denied. Reading a device needs rights: run the command "
                   "with sudo, or add your user to the group that owns the device (usually "
                   "'disk': sudo usermod -aG disk $USER, then log in again).")
            .arg(source);
    case SourceProblem::NotAVolume:
        return QStringLiteral("%1: not a block device or a disk image file").arg(source);
    case SourceProblem::Unreadable:
        return QStringLiteral("%1: cannot be opened: %2").arg(source, QString::fromLocal8Bit(std::strerror(error)));
    case SourceProblem::None: break;
    }
    return {};
}

// Progress bar on the terminal: bar, percentage, elapsed and remaining time.
class ProgressBar {
public:
    explicit ProgressBar(bool enabled) : enabled_(enabled), labels_(QStringLiteral("elapsed "), QStringLiteral("remaining ")) {
        clock_.start();
    }
    void Show(double progress) {
        if (!enabled_) return;
        labels_.Update(0, clock_.elapsed(), progress);
        const int percent = static_cast<int>(std::lround(std::clamp(progress, 0.0, 1.0) * 100));
        constexpr int kWidth = 30;
        const int filled = percent * kWidth / 100;
        QString line = u"\r["_s + QString(filled, u'#') + QString(kWidth - filled, u'.') + u"] "_s +
                       QStringLiteral("%1%").arg(percent, 3) + u"  "_s + labels_.ElapsedText();
        if (!labels_.RemainingText().isEmpty()) line += u"  "_s + labels_.RemainingText();
        line += QStringLiteral("\x1b[K");
        const QByteArray bytes = line.toUtf8();
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
        std::fflush(stderr);
        shown_ = true;
    }
    void Finish() {
        if (shown_) std::fputc('\n', stderr);
        shown_ = false;
    }

private:
    bool enabled_;
    bool shown_ = false;
    QElapsedTimer clock_;
    TimeLabels labels_;
};

struct ScanOutcome {
    int exitCode = kExitOk;
    bool interrupted = false;
    bool fatNames = false;
};

// Runs the chosen find on a worker thread while this thread shows progress
// and forwards Ctrl-C to the engine.
ScanOutcome RunScan(EngineBinding& engine, const Options& options) {
    ScanOutcome outcome;
    int error = 0;
    const SourceProblem problem = CheckSource(options.source, &error);
    if (problem != SourceProblem::None) {
        Err(SourceProblemText(options.source, problem, error));
        outcome.exitCode = kExitSource;
        return outcome;
    }
    const VolumeProbe probe = ProbeVolume(options.source);
    outcome.fatNames = !options.full && probe.kind != kFsNtfs;
    if (options.codePage) qputenv("KOLVEX_CODEPAGE", QByteArray::number(*options.codePage));

    const QString volume = QFileInfo(options.source).absoluteFilePath();
    engine.ClearCancel();
    engine.SetProgress(0);
    auto finished = std::async(std::launch::async, [&engine, &volume, full = options.full] {
        return full ? engine.FindFull(volume) : engine.FindFast(volume);
    });
    ProgressBar bar(options.full && StderrIsTerminal());
    bar.Show(0);
    int ticks = 0;
    bool announced = false;
    while (finished.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        if (g_interrupted.load() && !announced) {
            announced = true;
            engine.Cancel();
            bar.Finish();
            Err(options.full ? QStringLiteral("stopping the scan; the files found so far are kept")
                             : QStringLiteral("stopping once the engine's listing returns"));
        }
        if (++ticks % 5 == 0) bar.Show(engine.Progress());
    }
    const bool found = finished.get();
    if (found && !engine.Cancelled()) bar.Show(1.0);
    bar.Finish();
    outcome.interrupted = g_interrupted.load();

    if (!found) {
        const uint32_t code = engine.FindError();
        if (code == KOLVEX_ERROR_ACCESS_DENIED) {
            Err(SourceProblemText(options.source, SourceProblem::PermissionDenied, EACCES));
        } else if (options.full || ((code == KOLVEX_ERROR_READ_FAULT || code == KOLVEX_ERROR_NOT_READY) &&
                                    !QFileInfo(options.source).isFile())) {
            // A device that opened but failed to read; a short image file
            // simply holds no file system.
            Err(QStringLiteral("%1: cannot be read (engine error %2)").arg(options.source).arg(code));
        } else {
            Err(QStringLiteral("%1: holds no supported file system for the fast scan (FAT12, FAT16, "
                               "FAT32 or NTFS)%2; the full scan (--full) reads any volume")
                    .arg(options.source,
                         probe.type.isEmpty() ? QString() : QStringLiteral(": it is %1").arg(probe.type)));
        }
        outcome.exitCode = kExitSource;
    }
    return outcome;
}

// Directory path of a record, "/"-separated, rooted for listings.
QString DisplayPath(const FoundRecord& record, bool listing) {
    const QStringList parts = record.path.split(QRegularExpression(QStringLiteral("[\\\\/]")), Qt::SkipEmptyParts);
    if (!listing && parts.isEmpty()) return {};
    return u'/' + parts.join(u'/');
}

QString UnnamedName(const FoundRecord& record) {
    // Numbered like the catalogue's unnamed files, by engine index.
    const uint32_t n = record.index;
    const QString number = n > 9999 ? QString::number(n) : QString::number(n + 10001).right(4);
    QString name = QStringLiteral("Unnamed") + number;
    if (!record.extension.isEmpty()) name += u'.' + record.extension;
    return name;
}

JsonObject RecordJson(const FoundRecord& record, bool listing) {
    JsonObject object;
    object.Add("index", record.index)
        .Add("name", record.longName)
        .Add("path", DisplayPath(record, listing))
        .Add("size", record.size)
        .Add("state", static_cast<int>(record.state))
        .Add("chance", RecoveryChance(record.state))
        .Add("kind", static_cast<int>(record.kind))
        .Add("ext", record.extension)
        .AddOptional("cluster", record.cluster);
    if (record.hasExif) {
        JsonObject exif;
        exif.Add("make", record.exif.make)
            .Add("model", record.exif.model)
            .Add("datetime", record.exif.datetime)
            .AddFloat("exposure", record.exif.exposureTime)
            .AddFloat("fnumber", record.exif.fNumber)
            .AddFloat("focal", record.exif.focalLength)
            .Add("thumb_size", record.exif.thumbnailSize);
        object.Add("exif", exif);
    }
    return object;
}

QString RecordText(const FoundRecord& record, bool listing) {
    QStringList columns{QString::number(record.index),
                        record.longName.isEmpty() ? QStringLiteral("-") : record.longName,
                        listing ? DisplayPath(record, true) : QStringLiteral("-"),
                        QString::number(record.size),
                        QString::number(record.state),
                        QStringLiteral("%1%").arg(RecoveryChance(record.state)),
                        QString::number(record.kind),
                        record.extension.isEmpty() ? QStringLiteral("-") : record.extension};
    if (record.hasExif) {
        columns << QStringLiteral("%1 %2 %3 exposure %4 s f/%5 %6 mm thumbnail %7 bytes")
                       .arg(record.exif.make, record.exif.model, record.exif.datetime)
                       .arg(static_cast<double>(record.exif.exposureTime))
                       .arg(static_cast<double>(record.exif.fNumber))
                       .arg(static_cast<double>(record.exif.focalLength))
                       .arg(record.exif.thumbnailSize);
    }
    if (record.cluster) columns << QStringLiteral("cluster %1").arg(*record.cluster);
    return columns.join(u'\t');
}

std::vector<FoundRecord> ReadAllRecords(const EngineBinding& engine, bool fatNames) {
    std::vector<FoundRecord> records;
    const int count = engine.FoundCount();
    records.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        FoundRecord record;
        if (engine.ReadRecord(static_cast<uint32_t>(i), record, fatNames))
            records.push_back(std::move(record));
        else
            Err(QStringLiteral("record %1 could not be read").arg(i));
    }
    return records;
}

int CommandScan(const Options& options) {
    EngineBinding engine;
    const ScanOutcome outcome = RunScan(engine, options);
    if (outcome.exitCode != kExitOk) return outcome.exitCode;
    if (outcome.interrupted && !options.full) return kExitInterrupted;
    const std::vector<FoundRecord> records = ReadAllRecords(engine, outcome.fatNames);
    const bool listing = !options.full;
    if (!options.json)
        Out("INDEX\tNAME\tPATH\tSIZE\tSTATE\tCHANCE\tKIND\tEXT\tEXIF");
    for (const FoundRecord& record : records)
        Out(options.json ? RecordJson(record, listing).Text() : RecordText(record, listing).toUtf8());
    std::fflush(stdout);
    Err(QStringLiteral("%1 file(s) found").arg(records.size()));
    return outcome.interrupted ? kExitInterrupted : kExitOk;
}

// Creates the folder (and its parents) and proves a file can be made there.
bool PrepareTargetFolder(const QString& folder) {
    if (!QDir().mkpath(folder)) return false;
    const QString probe = folder + QStringLiteral("/.vormand-write-test-%1").arg(::getpid());
    QFile file(probe);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
    file.close();
    return file.remove();
}

int CommandRestore(const Options& options) {
    const QString target = QDir::cleanPath(QFileInfo(options.targetDir).absoluteFilePath());
    if (!PrepareTargetFolder(target)) {
        Err(QStringLiteral("%1: this folder cannot be written; choose another folder").arg(target));
        return kExitTarget;
    }
    EngineBinding engine;
    const ScanOutcome outcome = RunScan(engine, options);
    if (outcome.exitCode != kExitOk) return outcome.exitCode;
    if (outcome.interrupted && !options.full) return kExitInterrupted;
    std::vector<FoundRecord> records = ReadAllRecords(engine, outcome.fatNames);

    if (options.only) {
        std::set<uint32_t> missing = *options.only;
        std::vector<FoundRecord> chosen;
        for (FoundRecord& record : records) {
            if (missing.erase(record.index) != 0) chosen.push_back(std::move(record));
        }
        if (!missing.empty()) {
            QStringList list;
            for (uint32_t index : missing) list << QString::number(index);
            Err(QStringLiteral("no found file has the index %1 (%2 file(s) were found)")
                    .arg(list.join(u", "))
                    .arg(records.size()));
            return kExitUsage;
        }
        records = std::move(chosen);
    }

    // From here a Ctrl-C stops after the file being written.
    g_interrupted.store(false);
    InstallInterruptHandler();
    bool someFailed = false;
    int restored = 0;
    uint64_t total = 0;
    const bool listing = !options.full;
    for (const FoundRecord& record : records) {
        if (g_interrupted.load()) {
            Err(QStringLiteral("restore stopped by the user; the files written so far are kept"));
            break;
        }
        QString folder = target + u'/';
        if (options.keepPaths && listing) {
            const QStringList parts = SafeDirectoryComponents(record.path);
            if (!parts.isEmpty()) {
                folder += parts.join(u'/') + u'/';
                if (!QDir().mkpath(folder)) {
                    Err(QStringLiteral("%1: folder cannot be created").arg(folder));
                    someFailed = true;
                    continue;
                }
            }
        }
        const QString wanted = SafeFileName(record.longName.isEmpty() ? UnnamedName(record) : record.longName);
        const QString name = CollisionFreeName(folder, wanted);
        const QString path = folder + name;
        const bool ok = engine.Restore(record.index, path);
        const qint64 size = QFileInfo(path).exists() ? QFileInfo(path).size() : 0;
        if (!ok || size <= 0) {
            someFailed = true;
            Err(QStringLiteral("%1: could not be restored (record %2)").arg(path).arg(record.index));
            continue;
        }
        ++restored;
        total += static_cast<uint64_t>(size);
        Out(QStringLiteral("%1\t%2\t%3").arg(record.index).arg(size).arg(path).toUtf8());
        std::fflush(stdout);
    }
    Err(QStringLiteral("%1 file(s) restored, %2 bytes, into %3").arg(restored).arg(total).arg(target));
    if (someFailed) return kExitSomeFailed;
    return (outcome.interrupted || g_interrupted.load()) ? kExitInterrupted : kExitOk;
}

}  // namespace
}  // namespace vormand::cli

int main(int argc, char** argv) {
    using namespace vormand::cli;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vormand-cli"));
    const QStringList args = QCoreApplication::arguments();
    if (args.size() >= 2 && (args.at(1) == u"--help" || args.at(1) == u"-h" || args.at(1) == u"help")) {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    Options options;
    if (const int code = ParseOptions(args, options); code != kExitOk) return code;
    InstallInterruptHandler();
    try {
        return options.command == u"scan" ? CommandScan(options) : CommandRestore(options);
    } catch (const std::exception& error) {
        Err(QStringLiteral("unexpected failure: %1").arg(QString::fromLocal8Bit(error.what())));
        return kExitFailure;
    }
}
