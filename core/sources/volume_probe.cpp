// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/sources/volume_probe.h"

#include <blkid/blkid.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vormand {

// Either branch returns a new descriptor that the caller must close. The held descriptor itself is
// never closed here, and its duplicate shares its file offset.
int OpenSourceReadOnly(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    // A descriptor the program holds (one UDisks2 handed out): opening its
    // /proc path anew would ask for the device's permissions again.
    for (const char* prefix : {"/proc/self/fd/", "/dev/fd/"}) {
        if (!name.startsWith(prefix)) continue;
        bool ok = false;
        // The text after the prefix must parse whole as an integer, so "/proc/self/fd/3x" skips
        // reuse and falls to open(2) below. A held descriptor opened for writing is not reused. If
        // held is not open, F_GETFL returns -1, whose access bits are not O_RDONLY, so open(2) is
        // tried instead.
        const int held = name.mid(qsizetype(std::strlen(prefix))).toInt(&ok);
        if (ok && held >= 0 && (::fcntl(held, F_GETFL) & O_ACCMODE) == O_RDONLY)
            return ::fcntl(held, F_DUPFD_CLOEXEC, 0);
    }
    return ::open(name.constData(), O_RDONLY | O_CLOEXEC);
}

// Only vfat and msdos need VERSION. FAT32, FAT16 and FAT12 map to their codes, and a vfat with any
// other version, or none, stays kFsUnknown rather than being guessed.
int FileSystemKindFor(const QString& type, const QString& version) {
    if (type == u"vfat" || type == u"msdos") {
        if (version == u"FAT32") return kFsFat32;
        if (version == u"FAT16") return kFsFat16;
        if (version == u"FAT12") return kFsFat12;
        return kFsUnknown;
    }
    if (type == u"exfat") return kFsExFat;
    if (type == u"ntfs") return kFsNtfs;
    return kFsUnknown;
}

// Gives the names for the codes FileSystemKindFor returns. FAT12 is shown as plain "FAT", and
// kFsUnknown or any unlisted value yields an empty string.
QString FileSystemName(int kind) {
    switch (kind) {
    case kFsFat16: return QStringLiteral("FAT16");
    case kFsFat32: return QStringLiteral("FAT32");
    case kFsExFat: return QStringLiteral("exFAT");
    case kFsFat12: return QStringLiteral("FAT");
    case kFsNtfs: return QStringLiteral("NTFS");
    default: return {};
    }
}

// Example: "/srv/card.img/p2" gives disk "/srv/card.img" and number 2, and succeeds only when that
// disk is a block device or a regular file. A source with no slash, or whose only slash is its
// first character, is refused. The last part must be "p" and one to four digits, with no leading
// zero.
bool SplitPartitionSource(const QString& source, QString& disk, int& number) {
    const qsizetype slash = source.lastIndexOf(u'/');
    if (slash <= 0) return false;
    const QString last = source.mid(slash + 1);
    if (last.size() < 2 || last.size() > 5 || last[0] != u'p' || last[1] == u'0') return false;
    bool ok = false;
    number = last.mid(1).toInt(&ok);
    // Round-tripping through QString::number refuses any spelling that toInt accepts but that
    // differs from the plain decimal form.
    if (!ok || last.mid(1) != QString::number(number)) return false;
    struct stat st;
    disk = source.left(slash);
    return ::stat(QFile::encodeName(disk).constData(), &st) == 0 && IsVolumeFileType(st.st_mode);
}

QString PartitionSource(const QString& disk, int number) { return disk + QStringLiteral("/p") + QString::number(number); }

// Only partition tables are probed, since superblocks are switched off. A disk without a table, or
// one that cannot be opened or probed, yields an empty list.
std::vector<PartitionSpan> ReadPartitions(const QString& path) {
    std::vector<PartitionSpan> spans;
    const int fd = OpenSourceReadOnly(path);
    if (fd < 0) return spans;
    blkid_probe probe = blkid_new_probe();
    if (probe != nullptr && blkid_probe_set_device(probe, fd, 0, 0) == 0) {
        blkid_probe_enable_superblocks(probe, 0);
        blkid_probe_enable_partitions(probe, 1);
        blkid_partlist list = blkid_probe_get_partitions(probe);
        const int count = list ? blkid_partlist_numof_partitions(list) : 0;
        const qint64 diskBytes = blkid_probe_get_size(probe);
        for (int i = 0; i < count; ++i) {
            blkid_partition part = blkid_partlist_get_partition(list, i);
            if (part == nullptr || blkid_partition_is_extended(part)) continue;
            PartitionSpan span;
            span.number = blkid_partition_get_partno(part);
            // libblkid gives start and size in 512-byte sectors; a start of 2048 becomes byte
            // offset 1048576.
            span.offset = static_cast<qint64>(blkid_partition_get_start(part)) * 512;
            span.size = static_cast<qint64>(blkid_partition_get_size(part)) * 512;
            // Empty entries, and entries starting at or past the disk's end, are dropped; the rest
            // are clipped to the disk. On a 10 MiB image, a partition at 1 MiB claiming 20 MiB
            // keeps 9 MiB.
            if (span.offset >= diskBytes || span.size <= 0) continue;
            span.size = std::min(span.size, diskBytes - span.offset);
            spans.push_back(span);
        }
    }
    if (probe != nullptr) blkid_free_probe(probe);
    ::close(fd);
    return spans;
}

std::optional<PartitionSpan> FindPartition(const QString& path, int number) {
    std::optional<PartitionSpan> found;
    for (const PartitionSpan& span : ReadPartitions(path))
        if (span.number == number) found = span;
    return found;
}

// A "DISK/pN" name counts as a partition only when nothing exists at that path. Only that byte
// range of the disk is then probed, and a partition missing from the table returns the default
// result with probed false. Any other path keeps offset and size at 0, which libblkid takes as the
// whole device.
VolumeProbe ProbeVolume(const QString& path) {
    VolumeProbe result;
    QString disk = path;
    int number = 0;
    qint64 offset = 0, size = 0;
    if (::access(QFile::encodeName(path).constData(), F_OK) != 0 && SplitPartitionSource(path, disk, number)) {
        const std::optional<PartitionSpan> span = FindPartition(disk, number);
        if (!span) return result;
        offset = span->offset;
        size = span->size;
    }
    const int fd = OpenSourceReadOnly(disk);
    if (fd < 0) return result;
    blkid_probe probe = blkid_new_probe();
    if (probe == nullptr) {
        ::close(fd);
        return result;
    }
    if (blkid_probe_set_device(probe, fd, offset, size) == 0) {
        blkid_probe_enable_superblocks(probe, 1);
        blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_VERSION |
                                                     BLKID_SUBLKS_LABEL);
        // Set as soon as the device is accepted, so probed can be true with an empty type when
        // safeprobe finds nothing or finds conflicting signatures.
        result.probed = true;
        if (blkid_do_safeprobe(probe) == 0) {
            const char* value = nullptr;
            if (blkid_probe_lookup_value(probe, "TYPE", &value, nullptr) == 0)
                result.type = QString::fromUtf8(value);
            if (blkid_probe_lookup_value(probe, "VERSION", &value, nullptr) == 0)
                result.version = QString::fromUtf8(value);
            if (blkid_probe_lookup_value(probe, "LABEL", &value, nullptr) == 0)
                result.label = QString::fromUtf8(value);
        }
    }
    blkid_free_probe(probe);
    ::close(fd);
    // Runs even when nothing was found: an empty type and version give kFsUnknown and an empty
    // name.
    result.kind = FileSystemKindFor(result.type, result.version);
    result.fileSystemName = FileSystemName(result.kind);
    return result;
}

bool IsVolumeFileType(unsigned mode) { return S_ISREG(mode) || S_ISBLK(mode); }

// stat fails with ENOTDIR when a component of the path is a file or device, as in
// "/srv/card.img/p1". Such a "DISK/pN" is checked against the disk's table, and otherwise the
// later checks are made on the disk itself.
SourceProblem CheckSource(const QString& path, int* errnoOut) {
    QByteArray name = QFile::encodeName(path);
    struct stat st;
    QString disk;
    int number = 0;
    if (::stat(name.constData(), &st) != 0 && errno == ENOTDIR && SplitPartitionSource(path, disk, number)) {
        bool found = false;
        for (const PartitionSpan& span : ReadPartitions(disk)) found |= span.number == number;
        // An unreadable disk is reported as such below, not as a missing partition.
        if (!found && ::access(QFile::encodeName(disk).constData(), R_OK) == 0) {
            if (errnoOut) *errnoOut = ENOENT;
            return SourceProblem::NotFound;
        }
        // The partition exists, or its table could not be read. The stat, type and open checks
        // below then apply to the disk, so any errors they report are the disk's.
        name = QFile::encodeName(disk);
    }
    if (::stat(name.constData(), &st) != 0) {
        if (errnoOut) *errnoOut = errno;
        if (errno == ENOENT || errno == ENOTDIR) return SourceProblem::NotFound;
        if (errno == EACCES) return SourceProblem::PermissionDenied;
        return SourceProblem::Unreadable;
    }
    if (!IsVolumeFileType(st.st_mode)) return SourceProblem::NotAVolume;
    const int fd = OpenSourceReadOnly(QFile::decodeName(name));
    if (fd < 0) {
        if (errnoOut) *errnoOut = errno;
        if (errno == EACCES || errno == EPERM) return SourceProblem::PermissionDenied;
        return SourceProblem::Unreadable;
    }
    ::close(fd);
    return SourceProblem::None;
}

// Reads at most 4096 bytes, so a longer file is cut short. An empty file and an unreadable one
// both give an empty string.
QString ReadSmallFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.read(4096)).trimmed();
}

}  // namespace vormand
