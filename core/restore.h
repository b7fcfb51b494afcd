// Writing the marked catalogue entries into a folder: the folder checks, the
// dated folder name, collision-free names, the worker with progress and
// cancel, and the summary.
#pragma once

#include "core/catalogue.h"
#include "core/engine_binding.h"
#include "core/time_texts.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace vormand {

// Creates every missing folder of path and proves that a file can be
// created there.
bool EnsureWritableFolder(const QString& path);
// Deletes every entry of folder that is not a sub-folder, then the folder
// (which stays while sub-folders remain).
void ClearFolderFiles(const QString& folder);

struct FolderCount {
    int count = 0;
    qint64 bytes = 0;
};
// Entries of folder (sub-folders count with their directory-entry size).
FolderCount CountFolderFiles(const QString& folder);

// chosen + "Vormand - dd.mm.yyyy/", or with "(k)" after the date while
// that folder exists. chosen ends with "/".
QString DatedRestoreFolder(const QString& chosen, const QDate& today);

struct RestoreResult {
    bool cancelled = false;
    bool someFilesFailed = false;
    int restoredCount = 0;
    qint64 totalBytes = 0;
    QStringList written;            // every file this restore wrote
    QStringList deletedOnCancel;    // written under catalogue names, removed on cancel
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
    virtual void FileFailed(const QString& /*path*/, uint32_t /*engineIndex*/) {}
};

class RestoreRunner {
public:
    // Sub-folder below the restore folder for an entry ("" for none); the
    // parts must already be safe path components.
    std::function<QStringList(const Restoring&)> subFolderOf;

    // RunRestore: writes every marked entry into restFolder (ending in "/").
    RestoreResult Run(const EngineBinding& engine, const Catalogue& catalogue, const QString& restFolder,
                      RestoreFrontEnd& frontEnd);
    // CancelRestore: the worker finishes the file it writes and stops.
    void Cancel() { cancelled_.store(true); }
    double Progress() const { return progress_.load(); }

private:
    std::atomic<bool> cancelled_{false};
    std::atomic<double> progress_{0.0};
};

}  // namespace vormand
