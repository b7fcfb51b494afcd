/*
 * Uploads every file of a local folder into a remote FTP folder while the caller's event loop
 * keeps running. Run logs in, changes into the remote folder or creates it, asks the caller
 * through ask when the folder cannot be entered or the remote listing mentions a local name, then
 * stores the files one by one on a WorkerThread. The calling thread polls that worker, emitting a
 * status line per file started and progress every 500 ms from atomics the worker updates, and sets
 * cancel_ when no file completes within stallLimitMs_. Blocking client calls before the transfer
 * run through Aside on their own worker. The result counts sent files and bytes and names every
 * file not sent.
 */
#include "core/ftp_upload.h"

#include "core/string_table.h"
#include "core/texts.h"
#include "core/worker_thread.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cmath>
#include <mutex>
#include <optional>

namespace vormand {

namespace {

struct LocalFile {
    QString path;
    QString name;
    qint64 size = 0;
};

std::vector<LocalFile> FolderFiles(const QString& folder) {
    std::vector<LocalFile> files;
    // Only files directly in the folder, hidden and system ones included, in no set order;
    // subdirectories are not uploaded.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) files.push_back({entry.absoluteFilePath(), entry.fileName(), entry.size()});
    return files;
}

void LetEventsRun(const WorkerThread& worker) {
    // Each poll pass handles events for up to 20 ms and then waits on the worker for up to 20 ms.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    worker.WaitFor(20);
}

}  // namespace

bool NamesClash(const QByteArray& listing, const QStringList& localNames) {
    for (const QString& name : localNames)
        if (!name.isEmpty() && listing.contains(name.toUtf8())) return true;
    return false;
}

FtpUpload::FtpUpload(QObject* parent) : QObject(parent) {}

FtpUpload::~FtpUpload() = default;

void FtpUpload::Disconnect() { client_.Disconnect(); }

// Runs one client call on a worker while the caller's events keep flowing.
template <typename F>
auto FtpUpload::Aside(F body) {
    // Stays empty when body never returns a value; value_or then gives a default-constructed
    // result.
    std::optional<decltype(body())> result;
    WorkerThread worker([&] { result = body(); });
    while (!worker.Finished()) LetEventsRun(worker);
    worker.Join();
    return result.value_or(decltype(body())());
}

FtpResult FtpUpload::Run(const FtpConnection& connection, const QString& remoteFolder, const QString& localFolder,
                         const Ask& ask) {
    FtpResult result;
    running_ = true;
    cancel_.store(false);
    // Done resets running_ on every return path.
    struct Done {
        bool& running;
        ~Done() { running = false; }
    } done{running_};

    client_.Disconnect();
    emit status(Str(StringId::CAPTION_FTP_CONNECT) + connection.host);
    const bool loggedIn = Aside([&] { return client_.Connect(connection); });
    if (!loggedIn) {
        result.error = client_.ErrorText();
        emit status(result.error);
        return result;
    }
    QElapsedTimer clock;
    clock.start();
    emit status(Str(StringId::CAPTION_FTP_CONNECT1));
    emit connected();
    emit status(Str(StringId::CAPTION_FTP_CONNECT2));

    const auto changedInto = [&](const QString& name) {
        const std::optional<int> code = Aside([&] { return client_.ChangeDir(name); });
        // A reply of 200 or 250 means the change worked; a missing reply counts as failure.
        return code && (*code == 200 || *code == 250);
    };
    const bool existed = changedInto(remoteFolder);
    bool changed = existed;
    if (!existed) {
        emit status(Str(StringId::CAPTION_FTP_CONNECT4));
        // MakeDir's reply is ignored; the second change decides whether the folder is usable.
        Aside([&] { return client_.MakeDir(remoteFolder); });
        changed = changedInto(remoteFolder);
    }
    if (changed) {
        emit status(Str(StringId::CAPTION_FTP_CONNECT5));
    } else {
        if (!ask(StringId::MSG_FTP_NO_FOLDER)) {
            result.outcome = FtpOutcome::FolderDeclined;
            return result;
        }
        changedInto(QString());
    }

    const std::vector<LocalFile> files = FolderFiles(localFolder);
    QStringList names;
    qint64 total = 0;
    for (const LocalFile& file : files) {
        names << file.name;
        total += file.size;
    }
    // The listing is only fetched for a folder that already existed; a new one cannot clash.
    if (existed) {
        emit status(Str(StringId::CAPTION_FTP_CONNECT6));
        const QByteArray listing = Aside([&] { return client_.List().value_or(QByteArray()); });
        if (NamesClash(listing, names) && !ask(StringId::MSG_COPY_FILE_RENAME)) {
            emit status(Str(StringId::CAPTION_FTP_CONNECT7));
            client_.Disconnect();
            result.outcome = FtpOutcome::ClashDeclined;
            return result;
        }
    }
    emit status(Str(StringId::MSG_FTP_START_TRANSFER) + QString::number(files.size()) + QLatin1String(" (") +
                QString::number(total) + QLatin1Char(')'));

    // Shared with the worker.
    std::atomic<std::int64_t> completedBytes{0};
    std::atomic<std::int64_t> currentBytes{0};
    std::atomic<int> completedFiles{0};
    // The index of the file the worker last started, -1 before any; announce catches up on every
    // index passed between polls, so each started file gets one status line.
    std::atomic<int> announced{-1};
    QString storeError;
    WorkerThread worker([&] {
        for (size_t i = 0; i < files.size() && !cancel_.load(); ++i) {
            announced.store(static_cast<int>(i));
            currentBytes.store(0);
            if (!client_.Store(files[i].path, files[i].name, &currentBytes, &cancel_)) {
                // Written by the worker and read only after Join.
                storeError = client_.ErrorText();
                return;
            }
            currentBytes.store(0);
            completedBytes.fetch_add(files[i].size);
            completedFiles.fetch_add(1);
        }
    });

    TimeLabels labels;
    labels.Reset();
    QElapsedTimer workerClock;
    workerClock.start();
    // Starting at -500 lets the first pass already clear the 500 ms check.
    qint64 lastTick = -500;
    int shown = -1;
    bool stalled = false;
    const auto announce = [&] {
        const int now = announced.load();
        while (shown < now) {
            ++shown;
            emit status(FormatText(Str(StringId::MSG_FTP_TRANSFERED),
                                   {files[shown].name, QString::number(files[shown].size)}));
        }
    };
    while (!worker.Finished() && !cancel_.load()) {
        LetEventsRun(worker);
        announce();
        if (workerClock.elapsed() - lastTick < 500) continue;
        lastTick = workerClock.elapsed();
        // An empty folder has no progress to show and no stall check.
        if (total <= 0) continue;
        // When no whole file has gone out within stallLimitMs_, the upload is cancelled and later
        // counted as Aborted.
        if (workerClock.elapsed() > stallLimitMs_ && completedFiles.load() == 0) {
            stalled = true;
            cancel_.store(true);
            break;
        }
        // With 10 MB in all, 4 MB done and 1 MB into the current file, fraction is 0.5 and
        // progress shows 50.
        const double fraction =
            static_cast<double>(completedBytes.load() + currentBytes.load()) / static_cast<double>(total);
        labels.Update(0, clock.elapsed(), fraction);
        emit progress(static_cast<int>(std::lround(fraction * 100)), labels);
    }
    worker.Join();
    announce();

    result.sentFiles = completedFiles.load();
    result.sentBytes = completedBytes.load();
    // Files go out in order, so every file from sentFiles on counts as unsent.
    for (size_t i = static_cast<size_t>(result.sentFiles); i < files.size(); ++i) result.unsent << files[i].name;
    client_.Disconnect();
    if (result.unsent.isEmpty()) {
        result.outcome = FtpOutcome::Sent;
        labels.Update(0, clock.elapsed(), 1.0);
        emit progress(100, labels);
        return result;
    }
    result.error = storeError;
    if (!storeError.isEmpty()) emit status(storeError);
    // A user cancel gives Cancelled; a stall or a store error gives Aborted.
    result.outcome = cancel_.load() && !stalled ? FtpOutcome::Cancelled : FtpOutcome::Aborted;
    return result;
}

}  // namespace vormand
