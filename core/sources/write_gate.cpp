// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/sources/write_gate.h"

#include "core/sources/volume_probe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <limits>
#include <mutex>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace vormand {

using namespace Qt::StringLiterals;

namespace {

bool Stat(const QString& path, struct stat& st) { return ::stat(QFile::encodeName(path).constData(), &st) == 0; }

// fallback is returned when the file is missing or its trimmed text is not a whole number. A loop
// device without sizelimit reads 0, while AddBlock asks for -1 when a partition size cannot be
// read.
qint64 ReadNumber(const QString& path, qint64 fallback = 0) {
    bool ok = false;
    const qint64 value = ReadSmallFile(path).toLongLong(&ok);
    return ok ? value : fallback;
}

// Parses sysfs's "major:minor" text, such as "8:17", into a dev_t. A missing or leading colon, or
// a non-number on either side, gives false and leaves dev untouched.
bool ParseDev(const QString& text, dev_t& dev) {
    const qsizetype colon = text.indexOf(u':');
    if (colon <= 0) return false;
    bool okMajor = false, okMinor = false;
    const uint maj = text.left(colon).toUInt(&okMajor);
    const uint min = text.mid(colon + 1).toUInt(&okMinor);
    if (!okMajor || !okMinor) return false;
    dev = makedev(maj, min);
    return true;
}

// The device's folder under /sys/devices (empty when it has none).
QString SysfsDir(dev_t dev) {
    // canonicalFilePath resolves the /sys/dev/block link and is empty when that link does not
    // exist.
    return QFileInfo(u"/sys/dev/block/%1:%2"_s.arg(major(dev)).arg(minor(dev))).canonicalFilePath();
}

// Mountinfo escapes blanks and backslashes as \ooo.
QString Unescape(const QByteArray& field) {
    // Example: "a\040b" becomes "a b". A backslash not followed by three octal digits with a
    // nonzero value, "\000" included, is copied as is.
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field.mid(i + 1, 3).toInt(nullptr, 8) > 0) {
            out += char(field.mid(i + 1, 3).toInt(nullptr, 8));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return QFile::decodeName(out);
}

struct MountRecord {
    QString type;
    QString source;
    QString superOptions;
};

// The mounts of the file system with this (anonymous) device number; when
// none has it (a btrfs subvolume that is not mounted of its own has a number
// of its own), the mount whose point holds path.
std::vector<MountRecord> MountsOf(dev_t dev, const QString& path) {
    std::vector<MountRecord> mounts;
    QFile file(u"/proc/self/mountinfo"_s);
    if (!file.open(QIODevice::ReadOnly)) return mounts;
    const QByteArray key = QByteArray::number(major(dev)) + ':' + QByteArray::number(minor(dev));
    MountRecord holding;
    qsizetype holdingLength = -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // The optional fields before "-" vary in number. Type, source and options are therefore
        // found relative to the separator, while the device and mount point stay at fixed indexes
        // 2 and 4.
        const qsizetype dash = fields.indexOf("-");
        if (fields.size() < 5 || dash < 0 || dash + 2 >= fields.size()) continue;
        MountRecord mount;
        mount.type = QString::fromUtf8(fields[dash + 1]);
        mount.source = Unescape(fields[dash + 2]);
        if (dash + 3 < fields.size()) mount.superOptions = Unescape(fields[dash + 3]);
        if (fields[2] == key) {
            mounts.push_back(std::move(mount));
            continue;
        }
        const QString point = Unescape(fields[4]);
        // Example: for path "/home/u/x", the points "/" and "/home" both hold it, and "/home" wins
        // by being longer. "/homework" does not hold it because of the added '/'. An empty path
        // never selects a fallback mount.
        const bool holds = point == u"/"_s || path == point || path.startsWith(point + u'/');
        if (!path.isEmpty() && holds && point.size() > holdingLength) {
            holdingLength = point.size();
            holding = std::move(mount);
        }
    }
    if (mounts.empty() && holdingLength >= 0) mounts.push_back(std::move(holding));
    return mounts;
}

SourceExtent BlockExtent(dev_t dev, qint64 offset, qint64 length) {
    SourceExtent extent;
    extent.dev = dev;
    extent.offset = offset;
    extent.length = length;
    return extent;
}

// Block extents are identified by device number alone. File extents are identified by the file's
// device and inode, so a renamed image still matches.
SourceExtent FileExtent(const struct stat& st, qint64 offset, qint64 length) {
    SourceExtent extent;
    extent.isFile = true;
    extent.dev = st.st_dev;
    extent.ino = st.st_ino;
    extent.offset = offset;
    extent.length = length;
    return extent;
}

// What a block device, a partition or a loop device is made of, as extents;
// with traceFileSystems (targets) also the file systems that hold a loop
// device's backing file, since writing the loop writes there as well.
class Tracer {
public:
    // forTarget makes the trace also follow the file systems holding a loop device's backing file.
    // It also makes a backing file that cannot be found set Unknown.
    explicit Tracer(bool forTarget) : forTarget_(forTarget) {}

    // Each call records the device's own range, then recurses through sysfs: into the devices
    // below a stacked device, the disk a partition lies in, and a loop device's backing file.
    void AddBlock(dev_t dev, qint64 offset, qint64 length) {
        // After 256 calls on one tracer nothing more is added, which bounds deep or looping
        // stacks; the extents may then be incomplete.
        if (++steps_ > 256) return;
        extents_.push_back(BlockExtent(dev, offset, length));
        const QString dir = SysfsDir(dev);
        if (dir.isEmpty()) return;
        // Stacked devices (device mapper, md) write to what lies below them.
        const QDir slaves(dir + u"/slaves"_s);
        // Each slave is added whole (offset 0, length -1), since the mapping of this device's
        // offsets onto it is not read.
        for (const QString& name : slaves.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            dev_t below;
            if (ParseDev(ReadSmallFile(slaves.filePath(name) + u"/dev"_s), below)) AddBlock(below, 0, -1);
        }
        // A partition is a range of its disk.
        if (QFileInfo::exists(dir + u"/partition"_s)) {
            dev_t parent;
            if (ParseDev(ReadSmallFile(QFileInfo(dir).absolutePath() + u"/dev"_s), parent)) {
                const qint64 start = ReadNumber(dir + u"/start"_s) * 512;
                const qint64 size = ReadNumber(dir + u"/size"_s, -1);
                // sysfs start and size count 512-byte sectors. Example: start 2048, size 204800,
                // offset 0 and length -1 give the disk range from byte 1048576, 104857600 bytes
                // long. A known length is kept and only shifted.
                AddBlock(parent, start + offset, length >= 0 ? length : (size >= 0 ? size * 512 - offset : -1));
            }
        }
        FollowLoop(dir, offset, length);
    }

    // path: a file or folder on it, canonical (empty when not known).
    void AddFileSystem(dev_t dev, const QString& path = {}) {
        // Each file system is traced once per tracer, so a loop whose backing file sits on a file
        // system already seen ends there. At most 64 distinct ones are traced.
        if (!fileSystems_.insert(dev).second || fileSystems_.size() > 64) return;
        // A nonzero major is a real block device, followed through sysfs. Major 0 marks an
        // anonymous device number, whose backing is read from the mount table.
        if (major(dev) != 0) {
            AddBlock(dev, 0, -1);
            return;
        }
        // FUSE, btrfs, overlay and the like: the mount table says what they read.
        const std::vector<MountRecord> mounts = MountsOf(dev, path);
        if (mounts.empty()) unknown_ = true;
        for (const MountRecord& mount : mounts) {
            struct stat st;
            if (mount.source.startsWith(u'/') && Stat(mount.source, st)) {
                if (S_ISBLK(st.st_mode)) {
                    AddBlock(st.st_rdev, 0, -1);
                    continue;
                }
                if (S_ISREG(st.st_mode)) {
                    // A driver reading an image file itself (ntfs-3g, exfat-fuse).
                    extents_.push_back(FileExtent(st, 0, -1));
                    // Writes to the image land in the file system holding it, so that file system
                    // is traced in turn.
                    AddFileSystem(st.st_dev, QFileInfo(mount.source).canonicalFilePath());
                    continue;
                }
            }
            // Only the upperdir= option is followed (9 characters, hence mid(9)); lower layers are
            // not traced.
            if (mount.type == u"overlay") {
                // Writes go to the upper layer.
                for (const QString& option : mount.superOptions.split(u','))
                    if (option.startsWith(u"upperdir="_s) && Stat(option.mid(9), st))
                        AddFileSystem(st.st_dev, QFileInfo(option.mid(9)).canonicalFilePath());
                continue;
            }
            // A FUSE driver that names no device or file (fusefat writes
            // "fusefat"): what it writes to cannot be told.
            if (mount.type.startsWith(u"fuse"_s)) unknown_ = true;
            // Anything else (tmpfs, network file systems) lies on no local volume.
        }
    }

    const std::vector<SourceExtent>& Extents() const { return extents_; }
    bool Unknown() const { return unknown_; }

private:
    // A loop device writes into its backing file, from its offset on.
    void FollowLoop(const QString& dir, qint64 offset, qint64 length) {
        // backing_file exists in sysfs only for loop devices, so an empty read ends here for any
        // other device. The kernel appends " (deleted)" to an unlinked backing file, and those 10
        // characters are cut before stat.
        QString backing = ReadSmallFile(dir + u"/loop/backing_file"_s);
        if (backing.isEmpty()) return;
        if (backing.endsWith(u" (deleted)"_s)) backing.chop(10);
        const qint64 loopOffset = ReadNumber(dir + u"/loop/offset"_s);
        const qint64 sizeLimit = ReadNumber(dir + u"/loop/sizelimit"_s);
        // A sizelimit of 0 means no limit. Example: with length unknown, a sizelimit of 100 MiB
        // and an offset of 10 MiB give 90 MiB; an offset at or past the limit gives 0.
        if (length < 0 && sizeLimit > 0) length = sizeLimit > offset ? sizeLimit - offset : 0;
        struct stat st;
        if (!Stat(backing, st)) {
            // The backing file's name no longer leads to it.
            if (forTarget_) unknown_ = true;
            return;
        }
        if (S_ISBLK(st.st_mode)) {
            // A loop over a block device maps onto a range of it: loop offset 1 MiB plus an offset
            // of 2 MiB passed in starts at byte 3 MiB of that device.
            AddBlock(st.st_rdev, loopOffset + offset, length);
            return;
        }
        extents_.push_back(FileExtent(st, loopOffset + offset, length));
        // A source trace keeps only the backing file's own extent. A target trace also traces the
        // file system the backing file lies on.
        if (forTarget_) AddFileSystem(st.st_dev, QFileInfo(backing).canonicalFilePath());
    }

    bool forTarget_;
    std::vector<SourceExtent> extents_;
    std::set<dev_t> fileSystems_;
    bool unknown_ = false;
    int steps_ = 0;
};

// The target itself or the nearest folder above it that exists (its
// canonical path in existing).
bool NearestExisting(const QString& target, struct stat& st, QString& existing) {
    // Walks up one level at a time. At "/" the parent equals the path, so when even the root
    // cannot be stat'ed the result is false. Example: "/media/card/new/dir", with "new" missing,
    // stops at "/media/card".
    QString path = QDir::cleanPath(QFileInfo(target).absoluteFilePath());
    for (;;) {
        if (Stat(path, st)) {
            existing = QFileInfo(path).canonicalFilePath();
            return true;
        }
        const QString parent = QFileInfo(path).absolutePath();
        if (parent == path) return false;
        path = parent;
    }
}

// Makes the path absolute and removes "." and ".." by text alone. Symbolic links are not resolved,
// so a confirmation matches only the same spelling of a path.
QString CleanFolder(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// The added '/' keeps "/a/bc" from counting as below "/a/b". A folder already ending in '/', such
// as "/", holds every absolute path.
bool IsBelow(const QString& path, const QString& folder) {
    return path == folder || path.startsWith(folder.endsWith(u'/') ? folder : folder + u'/');
}

}  // namespace

// Extents compare only within the same kind and device, and the same inode for files. Ranges are
// half-open, so [0,100) and [100,200) do not overlap; a negative length reaches the largest
// offset.
bool SourceExtent::Overlaps(const SourceExtent& other) const {
    if (isFile != other.isFile || dev != other.dev || (isFile && ino != other.ino)) return false;
    constexpr qint64 kEnd = std::numeric_limits<qint64>::max();
    const qint64 end = length < 0 ? kEnd : offset + length;
    const qint64 otherEnd = other.length < 0 ? kEnd : other.offset + other.length;
    return offset < otherEnd && other.offset < end;
}

// An image file becomes one file extent and is traced no further. A block device goes through a
// Tracer without file-system tracing, covering the devices below it, its disk and a loop's backing
// file.
WriteGate::WriteGate(const QString& source) : source_(source) {
    if (source.isEmpty()) return;
    Tracer tracer(false);
    QString disk;
    int number = 0;
    struct stat st;
    if (SplitPartitionSource(source, disk, number)) {
        // Partition N of a disk or image: only its own range of bytes.
        const std::optional<PartitionSpan> span = FindPartition(disk, number);
        if (!Stat(disk, st)) return;
        // A table that cannot be read: the whole disk is guarded.
        const qint64 offset = span ? span->offset : 0;
        const qint64 size = span ? span->size : -1;
        if (S_ISBLK(st.st_mode))
            tracer.AddBlock(st.st_rdev, offset, size);
        else if (S_ISREG(st.st_mode))
            extents_.push_back(FileExtent(st, offset, size));
    } else if (Stat(source, st)) {
        if (S_ISBLK(st.st_mode))
            tracer.AddBlock(st.st_rdev, 0, -1);
        else if (S_ISREG(st.st_mode))
            extents_.push_back(FileExtent(st, 0, -1));
    }
    extents_.insert(extents_.end(), tracer.Extents().begin(), tracer.Extents().end());
}

// Every extent the target's file system writes to is compared with every source extent, and any
// overlap gives OnSource. Otherwise, a trace that met something it could not follow gives Unknown.
// With no source extents, every target is NotOnSource.
Placement WriteGate::Where(const QString& target) const {
    if (extents_.empty() || target.isEmpty()) return Placement::NotOnSource;
    struct stat at;
    QString existing;
    if (!NearestExisting(target, at, existing)) return Placement::Unknown;
    Tracer tracer(true);
    tracer.AddFileSystem(at.st_dev, existing);
    for (const SourceExtent& written : tracer.Extents())
        for (const SourceExtent& source : extents_)
            if (written.Overlaps(source)) return Placement::OnSource;
    return tracer.Unknown() ? Placement::Unknown : Placement::NotOnSource;
}

QString FileSystemTypeAt(const QString& path) {
    struct stat at;
    QString existing;
    if (!NearestExisting(path, at, existing)) return {};
    const std::vector<MountRecord> mounts = MountsOf(at.st_dev, existing);
    return mounts.empty() ? QString() : mounts.front().type;
}

// The table that results: NotOnSource is Write for every kind. Elsewhere, LogFolder is Refuse.
// ImageFile is Refuse on the source but Ask when Unknown. Every other kind is Ask.
GateVerdict DecideWrite(WriteKind kind, Placement placement) {
    if (placement == Placement::NotOnSource) return GateVerdict::Write;
    // The log is worth no question: without a safe place there is none.
    if (kind == WriteKind::LogFolder) return GateVerdict::Refuse;
    // A copy of a failing card on that card makes no sense at all.
    if (kind == WriteKind::ImageFile && placement == Placement::OnSource) return GateVerdict::Refuse;
    return GateVerdict::Ask;
}

// Confirmations only turn Ask into Write, never Refuse. Example: after Confirm(PreviewCopy,
// "/tmp/v"), a PreviewCopy to "/tmp/v/a.jpg" is Write, while a RestoreNow there still asks.
GateVerdict WriteGate::Check(WriteKind kind, const QString& target) const {
    const GateVerdict verdict = DecideWrite(kind, Where(target));
    if (verdict != GateVerdict::Ask) return verdict;
    const QString clean = CleanFolder(target);
    for (const Confirmed& yes : confirmed_)
        if (yes.kind == kind && IsBelow(clean, yes.folder)) return GateVerdict::Write;
    return verdict;
}

void WriteGate::Confirm(WriteKind kind, const QString& target) {
    if (kind == WriteKind::LogFolder) return;
    confirmed_.push_back({kind, CleanFolder(target)});
}

namespace {

// Starts as a gate with no source, so everything is NotOnSource until SetScanSource runs. The
// mutex guards only swapping and copying this pointer.
std::mutex g_scanGateMutex;
std::shared_ptr<const WriteGate> g_scanGate = std::make_shared<const WriteGate>();
std::atomic<quint64> g_scanGeneration{0};

}  // namespace

void SetScanSource(const QString& source) {
    // The gate is built outside the lock, since tracing reads sysfs and mountinfo. Readers still
    // holding the old shared_ptr keep an unchanged, valid gate.
    auto gate = std::make_shared<const WriteGate>(source);
    std::lock_guard lock(g_scanGateMutex);
    g_scanGate = std::move(gate);
    // Raised under the lock after the swap. Pollers read it without locking and compare it with
    // their last value to notice a new gate.
    ++g_scanGeneration;
}

quint64 ScanSourceGeneration() { return g_scanGeneration.load(); }

std::shared_ptr<const WriteGate> ScanSourceGate() {
    std::lock_guard lock(g_scanGateMutex);
    return g_scanGate;
}

// A new folder is made with 0700, which the umask can only narrow. An existing one must be a real
// directory, checked with lstat so that a link is refused, and owned by the effective user.
bool EnsureOwnFolder(const QString& folder) {
    if (folder.isEmpty()) return false;
    const QString clean = CleanFolder(folder);
    const QString parent = QFileInfo(clean).absolutePath();
    if (!QFileInfo(parent).isDir() && !QDir().mkpath(parent)) return false;
    const QByteArray encoded = QFile::encodeName(clean);
    if (::mkdir(encoded.constData(), 0700) == 0) return true;
    if (errno != EEXIST) return false;
    struct stat st;
    if (::lstat(encoded.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    if ((st.st_mode & 077) != 0 && ::chmod(encoded.constData(), 0700) != 0) return false;
    return true;
}

FolderManifest::FolderManifest(QString folder) : folder_(CleanFolder(folder)) {}

QString FolderManifest::FileName() { return u".vormand-created"_s; }

// Appends "inode<TAB>relative path" for a path strictly below the folder. cleanPath does not make
// a path absolute, so a relative path never matches folder_ and is ignored. Names with a newline,
// and the manifest itself, are skipped. lstat records a link's own inode.
void FolderManifest::Record(const QString& path) const {
    const QString clean = QDir::cleanPath(path);
    if (!clean.startsWith(folder_ + u'/')) return;
    const QString relative = clean.mid(folder_.size() + 1);
    if (relative.isEmpty() || relative.contains(u'\n') || relative == FileName()) return;
    struct stat st;
    if (::lstat(QFile::encodeName(clean).constData(), &st) != 0) return;
    const QByteArray line = QByteArray::number(quint64(st.st_ino)) + '\t' + QFile::encodeName(relative) + '\n';
    const QByteArray manifest = QFile::encodeName(folder_ + u'/' + FileName());
    const int fd = ::open(manifest.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // One write: O_APPEND keeps lines of two writers whole.
    [[maybe_unused]] const ssize_t written = ::write(fd, line.constData(), size_t(line.size()));
    ::close(fd);
}

QStringList FolderManifest::Recorded() const {
    QStringList paths;
    QFile file(folder_ + u'/' + FileName());
    if (QFileInfo(file.fileName()).isSymLink() || !file.open(QIODevice::ReadOnly)) return paths;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype tab = line.indexOf('\t');
        if (tab > 0) paths << QFile::decodeName(line.mid(tab + 1));
    }
    return paths;
}

bool FolderManifest::Exists() const {
    struct stat st;
    return ::lstat(QFile::encodeName(folder_ + u'/' + FileName()).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// Only names directly in the folder count (no '/', not "." or ".."), each once. A name counts only
// while lstat still shows the recorded inode, so a missing or replaced entry is left out.
QStringList FolderManifest::Owned() const {
    QStringList names;
    QFile file(folder_ + u'/' + FileName());
    if (QFileInfo(file.fileName()).isSymLink() || !file.open(QIODevice::ReadOnly)) return names;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype tab = line.indexOf('\t');
        if (tab <= 0) continue;
        bool ok = false;
        const quint64 ino = line.left(tab).toULongLong(&ok);
        const QByteArray name = line.mid(tab + 1);
        if (!ok || name.isEmpty() || name.contains('/') || name == "." || name == "..") continue;
        const QString decoded = QFile::decodeName(name);
        if (decoded == FileName() || names.contains(decoded)) continue;
        struct stat st;
        if (::lstat(QFile::encodeName(folder_ + u'/' + decoded).constData(), &st) != 0 || quint64(st.st_ino) != ino)
            continue;
        names << decoded;
    }
    names.sort();
    return names;
}

// All later lookups are made relative to this descriptor. O_NOFOLLOW refuses a folder path that is
// itself a link.
void FolderManifest::ClearRecorded() const {
    const int dir = ::open(QFile::encodeName(folder_).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return;
    // Someone else's folder: its record is not ours to act on.
    struct stat own;
    if (::fstat(dir, &own) != 0 || own.st_uid != ::geteuid()) {
        ::close(dir);
        return;
    }
    const QByteArray manifest = QFile::encodeName(FileName());
    QByteArray content;
    if (const int fd = ::openat(dir, manifest.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC); fd >= 0) {
        char buffer[65536];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) content.append(buffer, n);
        ::close(fd);
    }
    const QList<QByteArray> lines = content.split('\n');
    // Newest first: a file before the folder it was made in.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const qsizetype tab = it->indexOf('\t');
        if (tab <= 0) continue;
        bool ok = false;
        const quint64 ino = it->left(tab).toULongLong(&ok);
        const QByteArray relative = it->mid(tab + 1);
        if (!ok || relative.isEmpty() || relative.startsWith('/') || relative == ".." || relative.startsWith("../") ||
            relative.contains("/../") || relative.endsWith("/.."))
            continue;
        struct stat st;
        // An entry whose inode no longer matches was replaced after it was recorded, and is left
        // alone. AT_REMOVEDIR fails on a folder that is not empty, so such folders stay.
        if (::fstatat(dir, relative.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || quint64(st.st_ino) != ino) continue;
        ::unlinkat(dir, relative.constData(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0);
    }
    ::unlinkat(dir, manifest.constData(), 0);
    ::close(dir);
    // Stays while anything else is in it.
    ::rmdir(QFile::encodeName(folder_).constData());
}

}  // namespace vormand
