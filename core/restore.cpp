/*
 * Checks and prepares the restore folder, then writes each marked catalogue entry through the
 * engine on a worker thread, while the calling thread pumps front-end messages and shows progress
 * every half second. The worker reads cancelled_ between files and stores progress_ after each
 * one. The caller waits on the worker with a 500 ms timeout and, after Join, reads the worker's
 * lists and counters without locks. On cancel, only files whose written name equals their safe
 * catalogue name are deleted.
 */
#include "core/restore.h"

#include "core/file_naming.h"
#include "core/scan.h"
#include "core/string_table.h"
#include "core/texts.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cmath>

namespace vormand {

using namespace Qt::StringLiterals;

bool EnsureWritableFolder(const QString& path) {
    try {
        if (path.isEmpty()) return false;
        const QString folder = QDir::cleanPath(path);
        if (!QDir().mkpath(folder)) return false;
        // The probe gets a random numeric name; if a file of that name already exists, it is left
        // alone and the folder's writable attribute decides instead.
        const QString probe = folder + u'/' + QString::number(QRandomGenerator::global()->bounded(100000));
        if (QFileInfo::exists(probe)) return QFileInfo(folder).isWritable();
        QFile file(probe);
        // NewOnly fails when the probe appeared meanwhile, so a file that was not created here is
        // never opened or removed.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
        file.close();
        if (!QFileInfo::exists(probe)) return false;
        return QFile::remove(probe);
    } catch (...) {
        return false;
    }
}

void ClearFolderFiles(const QString& folder) {
    QDir dir(folder);
    if (!dir.exists()) return;
    // Plain files and symbolic links are removed, links to folders included; real sub-folders
    // stay, and rmdir then quietly fails while anything remains.
    for (const QFileInfo& entry : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        if (!entry.isDir() || entry.isSymLink()) QFile::remove(entry.filePath());
    QDir().rmdir(folder);
}

FolderCount CountFolderFiles(const QString& folder) {
    FolderCount count;
    QDir dir(folder);
    for (const QFileInfo& entry : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        ++count.count;
        count.bytes += entry.size();
    }
    return count;
}

QString DatedRestoreFolder(const QString& chosen, const QDate& today) {
    const QString base = chosen + Str(StringId::PRODUCT_NAME) + u" - "_s + today.toString(u"dd.MM.yyyy"_s);
    QString folder = base + u'/';
    // A name counts as taken when it exists or is a symbolic link (even a dangling one); for
    // example, with "base/" taken the next try is "base(1)/", then "base(2)/".
    for (int k = 1; QFileInfo::exists(folder) || QFileInfo(folder.chopped(1)).isSymLink(); ++k)
        folder = base + u'(' + QString::number(k) + u")/"_s;
    return folder;
}

RestoreResult RestoreRunner::Run(const EngineBinding& engine, const Catalogue& catalogue, const QString& restFolder,
                                 RestoreFrontEnd& frontEnd) {
    RestoreResult result;
    cancelled_.store(false);
    progress_.store(0);
    QElapsedTimer clock;
    clock.start();
    TimeLabels labels(Str(StringId::CAPTION_LEFTTIME), Str(StringId::CAPTION_ORIENTTIME));
    std::atomic<bool> someFailed{false};
    // Written by the worker only; read after it has ended.
    QStringList written;
    QStringList writtenUnderCatalogueName;
    int restoredCount = 0;
    qint64 total = 0;

    WorkerThread worker([&] {
        const std::vector<Restoring>& entries = catalogue.Entries();
        const size_t count = entries.size();
        for (size_t i = 0; i < count; ++i) {
            if (cancelled_.load()) break;
            const Restoring& entry = entries[i];
            if (!entry.Restore) continue;
            QString folder = restFolder;
            if (subFolderOf) {
                const QStringList parts = subFolderOf(entry);
                if (!parts.isEmpty()) {
                    folder += parts.join(u'/') + u'/';
                    QDir().mkpath(folder);
                }
            }
            // The catalogue name is shown to the user; written, it is one safe component.
            const QString catalogueName = SafeFileName(entry.FileName);
            // When the folder already holds catalogueName, the free name differs, and that
            // difference later keeps the file out of what a cancel deletes.
            const QString name = CollisionFreeName(folder, catalogueName);
            const QString path = folder + name;
            if (engine.Restore(entry.FileIndex, path)) {
                const QFileInfo info(path);
                const qint64 size = info.exists() ? info.size() : 0;
                // A file that the engine reports written but that is empty or missing still counts
                // as restored, yet marks the run as partly failed.
                if (size == 0) someFailed.store(true);
                written << path;
                if (name == catalogueName) writtenUnderCatalogueName << path;
                // Progress is the position in the whole catalogue, unmarked entries included; for
                // example, after entry 49 of 200 it reads 0.25, however few were marked.
                progress_.store(double(i + 1) / double(count));
                total += size;
                ++restoredCount;
                frontEnd.FileRestored(path, size, entry.FileIndex);
            } else {
                someFailed.store(true);
                // A failed write may leave a partial file behind; it stays.
                if (QFileInfo::exists(path)) {
                    written << path;
                    if (name == catalogueName) writtenUnderCatalogueName << path;
                }
                frontEnd.FileFailed(path, entry.FileIndex);
            }
        }
    });

    // The loop also ends at once on a cancel; Join then waits for the worker to finish the file it
    // is writing before the shared locals are read.
    while (!worker.Terminated() && !cancelled_.load()) {
        frontEnd.ProcessMessages();
        worker.WaitFor(500);
        labels.Update(0, clock.elapsed(), progress_.load());
        frontEnd.ShowRestoreProgress(static_cast<int>(std::lround(progress_.load() * 100)), labels);
    }
    worker.Join();

    result.cancelled = cancelled_.load();
    result.someFilesFailed = someFailed.load();
    result.restoredCount = restoredCount;
    result.totalBytes = total;
    result.written = written;
    if (result.cancelled) {
        // Only files this restore created are removed, never a file that
        // was in the folder before.
        for (const QString& path : std::as_const(writtenUnderCatalogueName)) {
            if (QFileInfo::exists(path) && QFile::remove(path)) {
                result.deletedOnCancel << path;
                result.written.removeAll(path);
            }
        }
    }
    result.summary = RestoreSummaryText(restoredCount, total);
    return result;
}

}  // namespace vormand
