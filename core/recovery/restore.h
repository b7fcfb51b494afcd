// SPDX-License-Identifier: GPL-3.0-or-later
// Writing the marked catalogue entries into a folder: the folder checks, the
// dated folder name, collision-free names, the worker with progress and
// cancel, and the summary.
//
// Every file is first written as "name.part" and gets its final name only
// once the engine reported success and the written size is the expected one,
// so a file cut short (full disk, truncated source, read error, cancel)
// never looks restored. Folders below the restore folder are walked one
// component at a time from a descriptor, never following a symbolic link,
// so nothing is written outside the restore folder.
#pragma once

#include "core/recovery/catalogue.h"
#include "core/recovery/engine_binding.h"
#include "core/texts/time_texts.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace vormand {

// Creates every missing folder of path and proves that a file can be
// created there.
bool EnsureWritableFolder(const QString& path);
// Proves that files can be created in folder and leaves nothing behind:
// missing folders on the way are made and removed again, the proof is a
// folder of the program's own with one file in it, both recorded in its
// FolderManifest and cleared through it at once.
bool ProveWritableFolder(const QString& folder);
// Deletes what the program recorded creating in folder (FolderManifest),
// then the folder when nothing else is left in it; a file the program did
// not write is never touched.
void ClearFolderFiles(const QString& folder);

// Removes a folder the program made once it holds nothing (the dated folder
// of a cancelled restore); false when it holds anything or is gone.
bool RemoveEmptyFolder(const QString& folder);

struct FolderCount {
    int count = 0;
    qint64 bytes = 0;
};
// Entries of folder (sub-folders count with their directory-entry size;
// the program's record of what it created is not counted). In a folder that
// holds such a record (the working folder of a disc or FTP delivery) only
// the entries it lists count: they are what a delivery sends.
FolderCount CountFolderFiles(const QString& folder);
// The files a disc or FTP delivery sends from its working folder, by name:
// only the files the program wrote there (FolderManifest::Owned). A file
// the user put there stays, and is not sent.
QStringList DeliveryFiles(const QString& folder);

// chosen + "Vormand - dd.mm.yyyy/", or with "(k)" after the date while
// that folder exists. chosen ends with "/".
QString DatedRestoreFolder(const QString& chosen, const QDate& today);

// The folder the user chose, with a symbolic link to a folder resolved once
// (links below it are never followed); ends with "/" like chosen.
QString ResolvedFolder(const QString& chosen);

// Name a file carries while it is being written.
QString PartialFileName(const QString& finalName);

// One entry into target, a name the user chose and agreed to replace: written
// beside it as a ".part" file that takes target's place only once complete,
// so a failed restore leaves target as it was and no partial file behind.
bool RestoreFileAs(const EngineBinding& engine, const Restoring& entry, const QString& target);

enum class CancelMode {
    // Command line: the files already restored stay; only the one being
    // written goes.
    KeepRestored,
    // Wizard: every file and folder this restore created goes.
    RemoveRestored,
};

struct RestoreOptions {
    // Keep a file that failed or was cut short as "name.part" (when it holds
    // any bytes) instead of deleting it.
    bool keepPartial = false;
    CancelMode cancelMode = CancelMode::RemoveRestored;
    // Sub-folder below the restore folder for an entry (empty for none); each
    // part is made a safe path component again before use.
    std::function<QStringList(const Restoring&)> subFolderOf;
    // Told of every file and folder the restore creates, just after it is
    // made (the working folder's record of what the program wrote).
    std::function<void(const QString&)> created;
};

// A file that could not be restored, and why in the system's words.
struct RestoreFailure {
    QString path;    // the name it would have had
    QString reason;  // the failed step and the system's error; may be empty
};

// The failed files, one line each with its reason, for a message: at most
// shown lines, then how many more.
QString RestoreFailuresText(const QList<RestoreFailure>& failures, int shown = 10);

struct RestoreResult {
    bool cancelled = false;
    // A file failed, was kept partial, or came out empty.
    bool someFilesFailed = false;
    int restoredCount = 0;
    int failedCount = 0;    // failed and removed
    int partialCount = 0;   // failed or cut short, kept as "name.part"
    qint64 totalBytes = 0;
    QStringList written;            // restored files still present
    QStringList keptPartial;        // "name.part" files kept
    QStringList deletedOnCancel;    // files this restore created, removed on cancel
    QStringList createdFolders;     // folders this restore made below the restore folder
    // Files whose name the target's file system refused, even with the
    // characters FAT and exFAT refuse replaced (the path they would have had).
    QStringList namesRefused;
    QList<RestoreFailure> failures;  // failed and removed, in order
    QString summary;                // RestoreSummaryText(restoredCount, totalBytes)
};

class RestoreFrontEnd {
public:
    virtual ~RestoreFrontEnd() = default;
    // Processes pending events; this is where a front end may call Cancel.
    virtual void ProcessMessages() {}
    virtual void ShowRestoreProgress(int /*percent*/, const TimeLabels& /*labels*/) {}
    // Called on the worker thread after each file.
    virtual void FileRestored(const QString& /*path*/, qint64 /*size*/, uint32_t /*engineIndex*/) {}
    // path: the name the file would have had; reason: the failed step and
    // the system's words ("write the target: No space left on device"), or
    // empty when there are none.
    virtual void FileFailed(const QString& /*path*/, uint32_t /*engineIndex*/, const QString& /*reason*/) {}
    virtual void FileKeptPartial(const QString& /*partPath*/, qint64 /*size*/, uint32_t /*engineIndex*/) {}
};

// One restore's work on the calling thread. Cancel and Progress may be
// called from any thread while Run runs.
class RestoreJob {
public:
    RestoreJob(const EngineBinding& engine, const Catalogue& catalogue, QString restFolder, RestoreOptions options);
    ~RestoreJob();
    RestoreJob(const RestoreJob&) = delete;
    RestoreJob& operator=(const RestoreJob&) = delete;

    RestoreResult Run(RestoreFrontEnd& frontEnd);
    // A cancel that came after the last file still counts: marks result
    // cancelled and removes what the cancel mode says.
    void ApplyCancel(RestoreResult& result) const;
    // Stops before the next file and unlinks the one being written, which
    // makes the engine give up on it.
    void Cancel();
    bool CancelRequested() const { return cancelled_.load(); }
    // The share of the marked bytes written so far, the file being written
    // included, so that one large file moves the gauge too; by files when
    // every marked file is empty.
    double Progress() const;

private:
    struct Current;
    const EngineBinding& engine_;
    const Catalogue& catalogue_;
    QString restFolder_;
    RestoreOptions options_;
    // Counts an entry as handled, whatever came of it.
    void EntryDone(const Restoring& entry);

    std::atomic<bool> cancelled_{false};
    std::atomic<qint64> totalBytes_{0};
    std::atomic<qint64> doneBytes_{0};
    std::atomic<int> totalFiles_{0};
    std::atomic<int> doneFiles_{0};
    std::unique_ptr<Current> current_;
};

// The blocking restore of the command line: a worker thread and a poll loop
// that calls the front end every 500 ms.
class RestoreRunner {
public:
    RestoreOptions options;
    // Kept for callers that set only the sub-folders; options.subFolderOf wins.
    std::function<QStringList(const Restoring&)> subFolderOf;

    // RunRestore: writes every marked entry into restFolder (ending in "/").
    RestoreResult Run(const EngineBinding& engine, const Catalogue& catalogue, const QString& restFolder,
                      RestoreFrontEnd& frontEnd);
    // CancelRestore: stops within a second; see CancelMode.
    void Cancel();
    double Progress() const;

private:
    std::atomic<bool> cancelled_{false};
    mutable std::mutex mutex_;
    RestoreJob* job_ = nullptr;
};

}  // namespace vormand
