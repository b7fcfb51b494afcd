// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recovery/restore.h"

#include "core/recovery/file_naming.h"
#include "core/recovery/scan.h"
#include "core/support/background_work.h"
#include "core/texts/string_table.h"
#include "core/texts/texts.h"
#include "core/sources/write_gate.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vormand {

using namespace Qt::StringLiterals;

namespace {

// The failed step and the system's words, in the engine's form.
QString SystemReason(const char* step, int error) {
    // Builds "step: message", the message being strerror's text for error in the local encoding.
    return QString::fromUtf8(step) + u": "_s + QString::fromLocal8Bit(std::strerror(error));
}

// Proves that clean takes new entries by making a randomly named subfolder and a file inside it,
// then removing both. A name collision (EEXIST) tries another name, up to 8 times; any other mkdir
// failure means the folder cannot be written.
bool ProbeExistingFolder(const QString& clean) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString probe =
            clean + u"/.vormand-probe-"_s + QString::number(QRandomGenerator::global()->bounded(1000000));
        if (::mkdir(QFile::encodeName(probe).constData(), 0700) != 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        const FolderManifest manifest(probe);
        const QString file = probe + u"/probe"_s;
        // O_EXCL and O_NOFOLLOW make this fail rather than open a file or link that already sits
        // there.
        const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              0600);
        const bool made = fd >= 0;
        if (made) {
            ::close(fd);
            manifest.Record(file);
        }
        // The file, the record, then the emptied folder.
        manifest.ClearRecorded();
        // rmdir removes the probe folder only if it is empty, so it stays if the file could not be
        // cleared through the manifest.
        RemoveEmptyFolder(probe);
        // The first folder made decides the answer, whether or not the file could be created in
        // it.
        return made;
    }
    return false;
}

}  // namespace

// Unlike ProveWritableFolder, the folders mkpath makes are kept. An empty path or any exception
// answers false.
bool EnsureWritableFolder(const QString& path) {
    try {
        if (path.isEmpty()) return false;
        const QString folder = QDir::cleanPath(path);
        return QDir().mkpath(folder) && ProbeExistingFolder(folder);
    } catch (...) {
        return false;
    }
}

// Leaves no folder behind. The loop collects the missing components top-down until it meets one
// that exists or is a link. Example: with /a present, /a/b/c gives made = [/a/b, /a/b/c].
bool ProveWritableFolder(const QString& folder) {
    if (folder.isEmpty()) return false;
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    // The folders missing on the way are made for the proof and removed after it.
    QStringList made;
    for (QString at = clean; !QFileInfo::exists(at) && !QFileInfo(at).isSymLink(); at = QFileInfo(at).path()) {
        // At the root the parent is the path itself, so the walk must stop there.
        if (at == QFileInfo(at).path()) break;
        made.prepend(at);
    }
    // The nearest existing ancestor has to be a directory for any creation to start.
    bool writable = QFileInfo(made.isEmpty() ? clean : QFileInfo(made.first()).path()).isDir();
    int created = 0;
    for (const QString& path : made) {
        if (!writable) break;
        writable = ::mkdir(QFile::encodeName(path).constData(), 0700) == 0;
        if (writable) ++created;
    }
    writable = writable && QFileInfo(clean).isDir() && ProbeExistingFolder(clean);
    while (created > 0) RemoveEmptyFolder(made[--created]);
    return writable;
}

void ClearFolderFiles(const QString& folder) {
    // An empty folder is ignored and nothing is cleared.
    if (!folder.isEmpty()) FolderManifest(folder).ClearRecorded();
}

bool RemoveEmptyFolder(const QString& folder) {
    // rmdir(2) takes only an empty folder: what anyone put there keeps it.
    return ::rmdir(QFile::encodeName(QDir::cleanPath(folder)).constData()) == 0;
}

// With a manifest, counts only the names it owns; a name that no longer exists adds a size of 0.
// Without one, counts every entry, hidden ones included, except the manifest's own file.
FolderCount CountFolderFiles(const QString& folder) {
    FolderCount count;
    QDir dir(folder);
    const FolderManifest manifest(folder);
    if (manifest.Exists()) {
        for (const QString& name : manifest.Owned()) {
            ++count.count;
            count.bytes += QFileInfo(dir.filePath(name)).size();
        }
        return count;
    }
    for (const QFileInfo& entry : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        if (entry.fileName() == FolderManifest::FileName()) continue;
        ++count.count;
        count.bytes += entry.size();
    }
    return count;
}

// Only names the manifest owns are returned, so other files in the folder never appear.
QStringList DeliveryFiles(const QString& folder) {
    QStringList files;
    const QDir dir(folder);
    for (const QString& name : FolderManifest(folder).Owned()) {
        const QFileInfo entry(dir.filePath(name));
        // Files only, as they are: never what a link points to.
        if (entry.isFile() && !entry.isSymLink()) files << entry.absoluteFilePath();
    }
    return files;
}

// An existing folder becomes its canonical path with exactly one trailing "/". A path that is not
// a folder, or cannot be resolved, comes back unchanged, possibly without a slash.
QString ResolvedFolder(const QString& chosen) {
    const QFileInfo info(QDir::cleanPath(chosen));
    if (!info.isDir()) return chosen;
    const QString resolved = info.canonicalFilePath();
    return resolved.isEmpty() ? chosen : resolved + (resolved.endsWith(u'/') ? u""_s : u"/"_s);
}

// Gives "<resolved><product> - DD.MM.YYYY/", then " (1)/", " (2)/" and so on. The isSymLink test
// on the name without its slash also skips a dangling link, which exists() does not see.
QString DatedRestoreFolder(const QString& chosen, const QDate& today) {
    const QString base = ResolvedFolder(chosen) + Str(StringId::PRODUCT_NAME) + u" - "_s + today.toString(u"dd.MM.yyyy"_s);
    QString folder = base + u'/';
    for (int k = 1; QFileInfo::exists(folder) || QFileInfo(folder.chopped(1)).isSymLink(); ++k)
        folder = base + u" ("_s + QString::number(k) + u")/"_s;
    return folder;
}

QString PartialFileName(const QString& finalName) {
    // Keeps 5 bytes free for ".part" so that the whole name fits in kMaxNameBytes.
    return TruncateUtf8(finalName, kMaxNameBytes - 5) + u".part"_s;
}

namespace {

// A move-only owner of one descriptor; -1 means none, and Reset or destruction closes it.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void Reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

QByteArray Encoded(const QString& name) { return QFile::encodeName(name); }

bool Occupied(int dir, const QString& name) {
    struct stat st;
    // Any error other than ENOENT also counts as occupied, so a name whose state cannot be told is
    // never used. A dangling link counts too.
    return ::fstatat(dir, Encoded(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

Fd OpenFolder(const QString& path) {
    // A trailing "/" would make O_NOFOLLOW follow a link in the last component.
    const QByteArray encoded = Encoded(QDir::cleanPath(path));
    // Without O_NOFOLLOW the open would follow a link in the last component.
    return Fd(::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Errors by which a file system refuses a name: the kernel's FAT and exFAT
// say EINVAL, the FUSE exFAT driver says ENOENT (in a folder that is there).
bool NameRefused(int error) { return error == EINVAL || error == ENOENT || error == EILSEQ; }

bool IsRegularFile(int dir, const QByteArray& name) {
    struct stat st;
    // AT_SYMLINK_NOFOLLOW makes a link to a file answer false.
    return ::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// Walks (and makes) parts below root one component at a time; a symbolic
// link anywhere ends the walk, so nothing can lead outside root.
Fd OpenBeneath(int root, const QStringList& parts, const QString& rootPath, NameRules rules, QString& relative,
               QStringList& createdFolders, const std::function<void(const QString&)>& created) {
    // A duplicate, so that closing current while walking never closes root.
    Fd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    relative.clear();
    for (const QString& untrusted : parts) {
        if (!current.valid()) break;
        QString part = TargetFileName(untrusted, rules);
        Fd next;
        // Tries up to 1000 numbered names. An EEXIST folder is reused, a regular file there moves
        // on to the next number, and when the name is refused the portable form is tried once.
        for (quint64 k = 0; k < 1000 && !next.valid(); ++k) {
            const QString candidate = NumberedName(part, k);
            QByteArray name = Encoded(candidate);
            QString made = candidate;
            bool madeNow = ::mkdirat(current.get(), name.constData(), 0755) == 0;
            if (!madeNow && NameRefused(errno) && PortableFileName(candidate) != candidate) {
                made = PortableFileName(candidate);
                name = Encoded(made);
                madeNow = ::mkdirat(current.get(), name.constData(), 0755) == 0;
            }
            // Any error other than EEXIST gives up on this component, and with it the walk.
            if (!madeNow && errno != EEXIST) break;
            // A file restored earlier under the same cleaned name: this
            // folder takes the next number instead. A link stays a refusal.
            if (!madeNow && IsRegularFile(current.get(), name)) continue;
            if (madeNow) {
                createdFolders << rootPath + relative + made + u'/';
                if (created) created(rootPath + relative + made + u'/');
            }
            // O_NOFOLLOW refuses a link that sits under the name, which ends the walk.
            next = Fd(::openat(current.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!next.valid()) break;
            // part takes the name actually used, so relative matches the disk.
            part = made;
        }
        // relative names the folder even when it could not be had.
        relative += part + u'/';
        // An invalid Fd tells the caller the folder could not be reached.
        if (!next.valid()) return Fd();
        current = std::move(next);
    }
    return current;
}

// name.part under the first free final name (name, then numbered ones from
// k on); O_EXCL settles races. k and partName: the ones used.
Fd CreatePartFile(int dir, const QString& name, quint64& k, QString& partName) {
    // Skips final names that are already taken, then creates their .part with O_EXCL; EEXIST moves
    // on to the next number. Any other error returns at once with errno intact for the caller's
    // NameRefused test. k is left at the number used, so Publish starts there.
    for (; k < 100000; ++k) {
        const QString candidate = NumberedName(name, k);
        if (Occupied(dir, candidate)) continue;
        partName = PartialFileName(candidate);
        Fd file(::openat(dir, Encoded(partName).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         0644));
        if (file.valid() || errno != EEXIST) return file;
    }
    return Fd();
}

// Gives the finished file its final name without ever replacing anything;
// answers the name it got (empty when none could be given).
QString Publish(int dir, const QString& partName, const QString& name, quint64 firstK) {
    const QByteArray from = Encoded(partName);
    for (quint64 k = firstK; k < firstK + 100000; ++k) {
        const QString candidate = NumberedName(name, k);
        const QByteArray to = Encoded(candidate);
        // If the name was taken after the .part was made, EEXIST moves on to the next number.
        if (::renameat2(dir, from.constData(), dir, to.constData(), RENAME_NOREPLACE) == 0) return candidate;
        if (errno == EEXIST) continue;
        // These three errors mean the flag is not supported; any other error gives up and leaves
        // the .part where it is.
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return {};
        // A file system without RENAME_NOREPLACE: a hard link cannot replace
        // either; where links are not supported, a checked rename is the last
        // resort.
        if (::linkat(dir, from.constData(), dir, to.constData(), 0) == 0) {
            ::unlinkat(dir, from.constData(), 0);
            return candidate;
        }
        if (errno == EEXIST) continue;
        // linkat failed for another reason, for example no link support: the plain rename runs
        // only if the name is still free.
        if (Occupied(dir, candidate)) continue;
        if (::renameat(dir, from.constData(), dir, to.constData()) == 0) return candidate;
        return {};
    }
    return {};
}

}  // namespace

// The file is written as a .part in the target's folder and renamed over target only when the
// engine succeeded, the file is still linked and its size equals FileSize. Unlike Run, this
// replaces an existing target. On failure the .part is removed.
bool RestoreFileAs(const EngineBinding& engine, const Restoring& entry, const QString& target) {
    const QFileInfo info(target);
    const QString name = info.fileName();
    const Fd dir = OpenFolder(info.absolutePath());
    if (name.isEmpty() || !dir.valid()) return false;
    quint64 k = 0;
    QString partName;
    Fd file = CreatePartFile(dir.get(), name, k, partName);
    if (!file.valid()) return false;
    const QByteArray part = Encoded(partName);
    // The engine reaches this very file through the descriptor's /proc/self/fd link.
    const bool ok = engine.Restore(entry.FileIndex, u"/proc/self/fd/"_s + QString::number(file.get()));
    struct stat st {};
    const bool complete =
        ok && ::fstat(file.get(), &st) == 0 && st.st_nlink > 0 && qint64(st.st_size) == entry.FileSize;
    file.Reset();
    // The rename replaces target itself, never what a link there points to.
    if (complete && ::renameat(dir.get(), part.constData(), dir.get(), Encoded(name).constData()) == 0) return true;
    ::unlinkat(dir.get(), part.constData(), 0);
    return false;
}

// The file being written, for Cancel to unlink.
struct RestoreJob::Current {
    std::mutex mutex;
    bool active = false;
    // dir and fd are borrowed from Run, which closes them; they are used only while active is set.
    int dir = -1;
    int fd = -1;
    QByteArray name;
    qint64 expected = 0;
    // Written, not yet counted as done: keeps the gauge from dipping.
    qint64 settled = 0;
};

RestoreJob::RestoreJob(const EngineBinding& engine, const Catalogue& catalogue, QString restFolder,
                       RestoreOptions options)
    : engine_(engine), catalogue_(catalogue), restFolder_(std::move(restFolder)), options_(std::move(options)),
      current_(std::make_unique<Current>()) {
    // The trailing slash lets restFolder_ + relative + name form a path.
    if (!restFolder_.endsWith(u'/')) restFolder_ += u'/';
}

RestoreJob::~RestoreJob() = default;

// The flag is set first so Run sees it even when no file is being written. Unlinking drops the
// file's link count to 0, which Run then reads as cancelled.
void RestoreJob::Cancel() {
    cancelled_.store(true);
    std::lock_guard lock(current_->mutex);
    if (!current_->active) return;
    // Only the file this job created, even if something replaced its name.
    struct stat mine, named;
    if (::fstat(current_->fd, &mine) == 0 &&
        ::fstatat(current_->dir, current_->name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        mine.st_dev == named.st_dev && mine.st_ino == named.st_ino)
        ::unlinkat(current_->dir, current_->name.constData(), 0);
    current_->active = false;
}

// Without a byte total, all selected files being empty, progress counts files. Otherwise it is the
// finished bytes plus the current file's size on disk, clamped to expected. Example: total 100,
// done 40, current at 25 of 30 gives 0.65.
double RestoreJob::Progress() const {
    const qint64 total = totalBytes_.load();
    if (total <= 0) {
        const int files = totalFiles_.load();
        return files > 0 ? double(doneFiles_.load()) / double(files) : 0.0;
    }
    qint64 current = 0;
    {
        std::lock_guard lock(current_->mutex);
        struct stat st {};
        if (current_->active && ::fstat(current_->fd, &st) == 0)
            current = std::clamp<qint64>(qint64(st.st_size), 0, current_->expected);
        else
            current = current_->settled;
        current += doneBytes_.load();
    }
    return std::min(1.0, double(current) / double(total));
}

// Under the same mutex as Progress, so the entry's bytes never count twice, once in settled and
// once in doneBytes_.
void RestoreJob::EntryDone(const Restoring& entry) {
    std::lock_guard lock(current_->mutex);
    doneBytes_ += std::max<qint64>(0, entry.FileSize);
    current_->settled = 0;
    ++doneFiles_;
}

RestoreResult RestoreJob::Run(RestoreFrontEnd& frontEnd) {
    RestoreResult result;
    QStringList& createdFolders = result.createdFolders;
    const Fd root = OpenFolder(restFolder_);
    const NameRules rules = NameRulesForType(FileSystemTypeAt(restFolder_));
    const std::vector<Restoring>& entries = catalogue_.Entries();
    const size_t count = entries.size();
    qint64 totalBytes = 0;
    int totalFiles = 0;
    // Only entries marked for restore count; negative sizes count as 0.
    for (const Restoring& entry : entries) {
        if (!entry.Restore) continue;
        totalBytes += std::max<qint64>(0, entry.FileSize);
        ++totalFiles;
    }
    doneBytes_ = 0;
    doneFiles_ = 0;
    totalFiles_ = totalFiles;
    totalBytes_ = totalBytes;

    for (size_t i = 0; i < count; ++i) {
        if (cancelled_.load()) break;
        const Restoring& entry = entries[i];
        if (!entry.Restore) continue;
        // The catalogue name is shown to the user; written, it is one safe
        // component the target's file system takes as it is.
        QString name = TargetFileName(entry.FileName, rules);
        QString relative;
        Fd walked;
        int dir = root.get();
        // Subfolders are walked only when root opened and the callback gives parts; otherwise
        // files go into root, which may be -1.
        if (root.valid() && options_.subFolderOf) {
            const QStringList parts = options_.subFolderOf(entry);
            if (!parts.isEmpty()) {
                walked = OpenBeneath(root.get(), parts, restFolder_, rules, relative, createdFolders, options_.created);
                dir = walked.get();
            }
        }
        const QString folder = restFolder_ + relative;
        QString why;
        auto fail = [&] {
            ++result.failedCount;
            result.someFilesFailed = true;
            result.failures.append({folder + name, why});
            frontEnd.FileFailed(folder + name, entry.FileIndex, why);
            EntryDone(entry);
        };
        // dir is -1 when root or the walk could not be opened, and errno is still from that
        // failure.
        if (dir < 0) {
            why = SystemReason("create the target's folder", errno);
            fail();
            continue;
        }

        quint64 k = 0;
        QString partName;
        Fd file = CreatePartFile(dir, name, k, partName);
        // The portable name gets one more attempt, with numbering started again from 0.
        if (!file.valid() && NameRefused(errno) && PortableFileName(name) != name) {
            // A FAT or exFAT target (a stick, a card) refuses some characters.
            name = PortableFileName(name);
            k = 0;
            file = CreatePartFile(dir, name, k, partName);
        }
        if (!file.valid()) {
            why = SystemReason("create the target", errno);
            if (NameRefused(errno)) result.namesRefused << folder + name;
            fail();
            continue;
        }
        // The caller learns of the .part at once so that it can track or remove it.
        if (options_.created) options_.created(folder + partName);
        {
            std::lock_guard lock(current_->mutex);
            current_->active = true;
            current_->dir = dir;
            current_->fd = file.get();
            current_->name = Encoded(partName);
            current_->expected = std::max<qint64>(0, entry.FileSize);
        }
        // A Cancel that came before active was set had nothing to unlink; calling it now removes
        // this .part.
        if (cancelled_.load()) Cancel();
        // The engine reopens this very file through the descriptor's link.
        const bool ok = !cancelled_.load() &&
                        engine_.Restore(entry.FileIndex, u"/proc/self/fd/"_s + QString::number(file.get()), &why);
        {
            std::lock_guard lock(current_->mutex);
            current_->active = false;
            // settled holds the whole expected size until EntryDone moves it into doneBytes_.
            current_->settled = current_->expected;
        }
        struct stat st {};
        const bool stated = ::fstat(file.get(), &st) == 0;
        file.Reset();
        const qint64 size = stated ? qint64(st.st_size) : 0;
        // A link count of 0 means Cancel unlinked the .part. When cancelled the loop stops;
        // otherwise the file failed.
        if (stated && st.st_nlink == 0) {
            // Cancelled while written: gone already.
            if (cancelled_.load()) break;
            fail();
            continue;
        }
        // Only a complete file is published. An empty one counts as restored but still sets
        // someFilesFailed.
        if (ok && stated && size == entry.FileSize) {
            const QString finalName = Publish(dir, partName, name, k);
            if (!finalName.isEmpty()) {
                const QString path = folder + finalName;
                if (options_.created) options_.created(path);
                if (size == 0) result.someFilesFailed = true;
                result.written << path;
                result.totalBytes += size;
                ++result.restoredCount;
                EntryDone(entry);
                frontEnd.FileRestored(path, size, entry.FileIndex);
                continue;
            }
        }
        // With keepPartial, a nonempty .part stays under its .part name and is reported as kept.
        if (options_.keepPartial && size > 0) {
            const QString path = folder + partName;
            ++result.partialCount;
            result.someFilesFailed = true;
            result.keptPartial << path;
            EntryDone(entry);
            frontEnd.FileKeptPartial(path, size, entry.FileIndex);
            continue;
        }
        ::unlinkat(dir, Encoded(partName).constData(), 0);
        fail();
    }

    ApplyCancel(result);
    result.summary = RestoreSummaryText(result.restoredCount, result.totalBytes);
    return result;
}

// Lists at most shown failures, then one line with the rest: 12 failures with shown 10 give 10
// lines plus one with "2". The lines are joined with CRLF.
QString RestoreFailuresText(const QList<RestoreFailure>& failures, int shown) {
    QStringList lines{Str(StringId::MSG_FILES_NOT_RESTORED)};
    for (qsizetype i = 0; i < failures.size() && i < shown; ++i) {
        const RestoreFailure& failure = failures[i];
        const QString name = QFileInfo(failure.path).fileName();
        lines << (failure.reason.isEmpty() ? name : name + u": "_s + failure.reason);
    }
    if (failures.size() > shown)
        lines << FormatText(Str(StringId::MSG_MORE_FILES_NOT_RESTORED), {QString::number(failures.size() - shown)});
    return lines.join(u"\r\n"_s);
}

void RestoreJob::ApplyCancel(RestoreResult& result) const {
    // result.cancelled makes a second call do nothing, so both Run and RestoreRunner may call it.
    if (result.cancelled || !cancelled_.load()) return;
    result.cancelled = true;
    if (options_.cancelMode != CancelMode::RemoveRestored) return;
    // Only what this restore created; never a file that was there before.
    for (const QStringList* list : {&result.written, &result.keptPartial})
        for (const QString& path : *list)
            if (QFile::remove(path)) result.deletedOnCancel << path;
    for (const QString& path : std::as_const(result.deletedOnCancel)) {
        result.written.removeAll(path);
        result.keptPartial.removeAll(path);
    }
    // Folders go in reverse order of creation; rmdir fails on any that are not empty.
    for (auto it = result.createdFolders.crbegin(); it != result.createdFolders.crend(); ++it)
        QDir().rmdir(*it);
}

RestoreResult RestoreRunner::Run(const EngineBinding& engine, const Catalogue& catalogue, const QString& restFolder,
                                 RestoreFrontEnd& frontEnd) {
    RestoreOptions jobOptions = options;
    // A subFolderOf in options takes precedence over the runner's own.
    if (!jobOptions.subFolderOf) jobOptions.subFolderOf = subFolderOf;
    RestoreJob job(engine, catalogue, restFolder, std::move(jobOptions));
    {
        std::lock_guard lock(mutex_);
        cancelled_.store(false);
        job_ = &job;
    }
    QElapsedTimer clock;
    clock.start();
    TimeLabels labels(Str(StringId::CAPTION_LEFTTIME), Str(StringId::CAPTION_ORIENTTIME));
    RestoreResult result;
    BackgroundWork work;
    // The job runs on the background worker while this thread keeps the front end responsive.
    work.Post([&](const JobContext&) { result = job.Run(frontEnd); });
    QElapsedTimer shown;
    shown.start();
    bool done = false;
    // The loop also ends on a cancel; the WaitIdle after it waits until the job has returned.
    while (!done && !job.CancelRequested()) {
        frontEnd.ProcessMessages();
        // A stop asked for is passed on within a twentieth of a second: a
        // file of a gigabyte is written in about one. The gauge moves twice
        // a second, and once more at the end.
        done = work.WaitIdle(50);
        if (!done && shown.elapsed() < 500) continue;
        shown.restart();
        labels.Update(0, clock.elapsed(), job.Progress());
        frontEnd.ShowRestoreProgress(static_cast<int>(std::lround(job.Progress() * 100)), labels);
    }
    work.WaitIdle();
    {
        std::lock_guard lock(mutex_);
        // Cleared under the mutex before job is destroyed, so Cancel and Progress on other threads
        // never reach a dead job.
        job_ = nullptr;
    }
    // Covers a cancel that came after the job's own ApplyCancel check.
    job.ApplyCancel(result);
    return result;
}

void RestoreRunner::Cancel() {
    std::lock_guard lock(mutex_);
    cancelled_.store(true);
    // Under the mutex, so job_ cannot be cleared and destroyed during the call.
    if (job_) job_->Cancel();
}

double RestoreRunner::Progress() const {
    std::lock_guard lock(mutex_);
    // Outside a run the progress is 0.
    return job_ ? job_->Progress() : 0.0;
}

}  // namespace vormand
