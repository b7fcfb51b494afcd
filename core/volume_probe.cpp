/*
 * Reads what a source holds through libblkid and turns it into a file-system code and a display
 * name. ProbeVolume opens the path read-only and asks libblkid for the superblock's type, version
 * and label. It then maps type and version through FileSystemKindFor, and that code through
 * FileSystemName. Both mappings also run after a failed probe, so an unread source ends with code
 * 0 and an empty name. CheckSource works on its own: it says why a path cannot serve as a source,
 * first with stat and then by trying to open it.
 */
#include "core/volume_probe.h"

#include <blkid/blkid.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <cerrno>

namespace vormand {

// FAT volumes are told apart only by VERSION: a "vfat" TYPE with an empty or unrecognised VERSION
// gives kFsUnknown, not a FAT code.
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

// Code 4 (FAT12) is named plain "FAT"; any other value outside 1 to 5 yields an empty string.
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

VolumeProbe ProbeVolume(const QString& path) {
    VolumeProbe result;
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    // An unopenable path returns the default result, with probed false, code 0 and an empty name;
    // the later mapping steps are skipped.
    if (fd < 0) return result;
    blkid_probe probe = blkid_new_probe();
    if (probe == nullptr) {
        ::close(fd);
        return result;
    }
    // Offset 0 and size 0 hand libblkid the whole device or file.
    if (blkid_probe_set_device(probe, fd, 0, 0) == 0) {
        blkid_probe_enable_superblocks(probe, 1);
        blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_VERSION |
                                                     BLKID_SUBLKS_LABEL);
        // Set once the descriptor is attached, before probing: a source with no recognisable
        // superblock still reports probed true with an empty type.
        result.probed = true;
        // Only a single unambiguous match returns 0; nothing found or conflicting results leave
        // type, version and label empty.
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
    result.kind = FileSystemKindFor(result.type, result.version);
    result.fileSystemName = FileSystemName(result.kind);
    return result;
}

SourceProblem CheckSource(const QString& path, int* errnoOut) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    // errno is read before any other call could change it; ENOTDIR covers a path running through a
    // non-folder, such as an image name followed by "/x".
    if (::stat(name.constData(), &st) != 0) {
        if (errnoOut) *errnoOut = errno;
        if (errno == ENOENT || errno == ENOTDIR) return SourceProblem::NotFound;
        if (errno == EACCES) return SourceProblem::PermissionDenied;
        return SourceProblem::Unreadable;
    }
    // Only regular files (images) and block devices pass; folders, character devices, pipes and
    // sockets are NotAVolume.
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) return SourceProblem::NotAVolume;
    // A successful stat does not prove read permission, so an open is attempted too; the
    // descriptor is closed at once because only opening matters.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errnoOut) *errnoOut = errno;
        // EPERM counts as PermissionDenied like EACCES; every other open error is Unreadable, with
        // errno passed out.
        if (errno == EACCES || errno == EPERM) return SourceProblem::PermissionDenied;
        return SourceProblem::Unreadable;
    }
    ::close(fd);
    return SourceProblem::None;
}

}  // namespace vormand
