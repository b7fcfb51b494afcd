// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/sources/drives.h"

#include "core/texts/string_table.h"
#include "core/texts/texts.h"
#include "core/sources/udisks.h"
#include "core/sources/volume_probe.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace vormand {

namespace {

// "\040" and the like in mountinfo fields.
QString UnescapeMountField(const QString& field) {
    QByteArray in = field.toUtf8();
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        // The bounds test makes sure three characters follow the backslash. Values that are not
        // octal, or are 256 or more, are copied literally; "\040" becomes a space.
        if (in[i] == '\\' && i + 3 < in.size()) {
            bool ok = false;
            const int value = in.mid(i + 1, 3).toInt(&ok, 8);
            if (ok && value < 256) {
                out += static_cast<char>(value);
                i += 3;
                continue;
            }
        }
        out += in[i];
    }
    return QString::fromUtf8(out);
}

// "\x20" escapes of udev's encoded values.
QString UnescapeUdev(const QString& value) {
    QByteArray in = value.toUtf8();
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        // Needs a backslash, an 'x' and two more characters. Skipping three more characters
        // consumes "x20", and "\x20" becomes a space.
        if (in[i] == '\\' && i + 3 < in.size() && in[i + 1] == 'x') {
            bool ok = false;
            const int byte = in.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out += static_cast<char>(byte);
                i += 3;
                continue;
            }
        }
        out += in[i];
    }
    return QString::fromUtf8(out);
}

struct MountEntry {
    // Kept in mountinfo's own "major:minor" text, so it compares directly with sysfs dev files.
    QString devNumber;  // "8:17"
    QString mountPoint;
    QString fsType;
    QString source;
};

// Mountinfo's fields before " - " are id, parent id, major:minor, root and mount point; after it
// come the type and the source. Lines without " - ", such as the trailing empty one, are skipped.
std::vector<MountEntry> ReadMounts(const QString& path) {
    std::vector<MountEntry> mounts;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return mounts;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& raw : lines) {
        const QString line = QString::fromUtf8(raw);
        const qsizetype dash = line.indexOf(QStringLiteral(" - "));
        if (dash < 0) continue;
        const QStringList head = line.left(dash).split(u' ', Qt::SkipEmptyParts);
        const QStringList tail = line.mid(dash + 3).split(u' ', Qt::SkipEmptyParts);
        if (head.size() < 5 || tail.size() < 2) continue;
        mounts.push_back({head.at(2), UnescapeMountField(head.at(4)), tail.at(0), UnescapeMountField(tail.at(1))});
    }
    return mounts;
}

// The mount that holds path: the longest mount point in front of it.
std::optional<MountEntry> MountHolding(const std::vector<MountEntry>& mounts, const QString& path) {
    std::optional<MountEntry> best;
    for (const MountEntry& mount : mounts) {
        const QString point = mount.mountPoint;
        const bool inside = path == point || point == u"/" ||
                            path.startsWith(point.endsWith(u'/') ? point : point + u'/');
        // ">=" lets a later entry of equal length win, so the last mount listed on a point shadows
        // earlier ones. Appending '/' keeps "/home" from matching "/homex/a". With "/" and "/home"
        // mounted, "/home/a" gets "/home".
        if (inside && (!best || point.size() >= best->mountPoint.size())) best = mount;
    }
    return best;
}

// The nearest existing folder at or above path, canonical.
QString ExistingCanonical(QString path) {
    QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    while (!info.exists()) {
        const QString parent = info.absolutePath();
        // At the root, parent equals the path itself, so the walk stops there even if nothing
        // exists.
        if (parent == info.absoluteFilePath()) break;
        info = QFileInfo(parent);
    }
    const QString canonical = info.canonicalFilePath();
    // Falls back to the absolute path when it cannot be made canonical.
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

// An image or a partition of one: what its own bytes say it holds.
DriveInfo ImageEntry(const QString& source, qint64 totalBytes) {
    DriveInfo drive;
    drive.device = source;
    drive.isImage = true;
    drive.totalBytes = totalBytes;
    // Its free space and mount point stay unset, so UsedPercent gives -1 and SpaceText shows only
    // the total.
    const VolumeProbe probe = ProbeVolume(source);
    drive.kind = probe.kind;
    drive.label = probe.label;
    drive.fileSystem = FileSystemName(drive.kind);
    return drive;
}

}  // namespace

int DriveInfo::UsedPercent() const {
    // -1 when the free space is unknown or the size is not positive. Free 25 of 100 gives
    // lround(75.0) = 75.
    if (!freeBytes || totalBytes <= 0) return -1;
    return static_cast<int>(std::lround((1.0 - double(*freeBytes) / double(totalBytes)) * 100.0));
}

QString DriveInfo::DisplayName() const {
    const QString suffix = QStringLiteral(" (") + device + u')';
    if (!label.isEmpty()) return label + suffix;
    return Str(removable ? StringId::CAPTION_VOLUMENAMEUSB : StringId::CAPTION_VOLUMENAMELOCAL) + suffix;
}

QString DriveInfo::SpaceText() const {
    if (!freeBytes) return SizeToText(totalBytes);
    return FormatText(Str(StringId::CAPTION_FREE_FROM), {SizeToText(*freeBytes), SizeToText(totalBytes)});
}

QString DriveInfo::FileSystemText() const {
    if (kind == kFsUnknown && partitions > 0)
        return FormatText(Str(StringId::CAPTION_WHOLE_DISK), {QString::number(partitions)});
    return LabelledText(StringId::CAPTION_FILESYSTEMNAME, fileSystem);
}

// Natural order: digit runs compare as numbers, so "sdb2" sorts before "sdb10" because 2 < 10.
// Runs of equal value, such as "01" and "1", count as equal. When one string runs out, the shorter
// remainder sorts first.
bool DeviceNameLess(const QString& a, const QString& b) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            qsizetype ei = i;
            qsizetype ej = j;
            while (ei < a.size() && a.at(ei).isDigit()) ++ei;
            while (ej < b.size() && b.at(ej).isDigit()) ++ej;
            const qulonglong na = a.mid(i, ei - i).toULongLong();
            const qulonglong nb = b.mid(j, ej - j).toULongLong();
            if (na != nb) return na < nb;
            i = ei;
            j = ej;
            continue;
        }
        if (a.at(i) != b.at(j)) return a.at(i) < b.at(j);
        ++i;
        ++j;
    }
    return (a.size() - i) < (b.size() - j);
}

QString DriveEnumerator::NameForDevNumber(quint32 major, quint32 minor) const {
    const QString wanted = QStringLiteral("%1:%2").arg(major).arg(minor);
    // Scans every entry under sysfsRoot for a dev file equal to "major:minor". Empty when none
    // matches.
    const QStringList names = QDir(sysfsRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    for (const QString& name : names)
        if (ReadSmallFile(sysfsRoot + u'/' + name + QStringLiteral("/dev")) == wanted) return name;
    return {};
}

std::optional<DriveInfo> DriveEnumerator::DescribeBlock(const QString& name) const {
    const QString dir = sysfsRoot + u'/' + name;
    bool ok = false;
    // The sysfs size file counts 512-byte sectors whatever the device's sector size, so 2048 gives
    // 1 MiB.
    const qint64 sectors = ReadSmallFile(dir + QStringLiteral("/size")).toLongLong(&ok);
    if (!ok || sectors <= 0) return std::nullopt;

    DriveInfo drive;
    drive.name = name;
    drive.device = devRoot + u'/' + name;
    drive.totalBytes = sectors * 512;
    QString removable = ReadSmallFile(dir + QStringLiteral("/removable"));
    // A partition has no removable file of its own, so its disk's value is read from the folder
    // above its canonical path.
    if (removable.isEmpty() && QFileInfo::exists(dir + QStringLiteral("/partition"))) {
        const QString canonical = QFileInfo(dir).canonicalFilePath();
        if (!canonical.isEmpty()) removable = ReadSmallFile(QFileInfo(canonical).absolutePath() + QStringLiteral("/removable"));
    }
    drive.removable = removable == u"1";
    drive.readable = ::access(QFile::encodeName(drive.device).constData(), R_OK) == 0;

    const QString devNumber = ReadSmallFile(dir + QStringLiteral("/dev"));
    const VolumeProbe probe = ProbeVolume(drive.device);
    drive.kind = probe.kind;
    drive.label = probe.label;
    if (!drive.readable && !devNumber.isEmpty()) {
        // Without the right to read the device, udev's record still tells, unless it was
        // written for an earlier medium of the same node (a loop device reused after its
        // udevd went away keeps the old record).
        QFile data(udevDataRoot + QStringLiteral("/b") + devNumber);
        if (data.open(QIODevice::ReadOnly)) {
            const QString sequence = ReadSmallFile(dir + QStringLiteral("/diskseq"));
            QString type, version, label, recordedSequence;
            for (const QByteArray& raw : data.readAll().split('\n')) {
                const QString line = QString::fromUtf8(raw);
                // The mid() offsets are the prefix lengths: 13, 16, 18 and 18 characters.
                if (line.startsWith(u"E:ID_FS_TYPE=")) type = line.mid(13);
                else if (line.startsWith(u"E:ID_FS_VERSION=")) version = line.mid(16);
                else if (line.startsWith(u"E:ID_FS_LABEL_ENC=")) label = UnescapeUdev(line.mid(18));
                else if (line.startsWith(u"S:disk/by-diskseq/")) recordedSequence = line.mid(18);
            }
            // The record is trusted when either sequence number is unknown or both agree.
            if (sequence.isEmpty() || recordedSequence.isEmpty() || sequence == recordedSequence) {
                drive.kind = FileSystemKindFor(type, version);
                drive.label = label;
            }
        }
    }
    drive.fileSystem = FileSystemName(drive.kind);

    if (!devNumber.isEmpty()) {
        // Only the first mount of this device is used. statvfs then replaces the sysfs size with
        // the file system's own totals, and f_bavail counts the space free to unprivileged users.
        for (const MountEntry& mount : ReadMounts(mountInfoPath)) {
            if (mount.devNumber != devNumber) continue;
            drive.mountPoint = mount.mountPoint;
            struct statvfs fs;
            if (::statvfs(QFile::encodeName(mount.mountPoint).constData(), &fs) == 0) {
                drive.totalBytes = static_cast<qint64>(fs.f_blocks) * static_cast<qint64>(fs.f_frsize);
                drive.freeBytes = static_cast<qint64>(fs.f_bavail) * static_cast<qint64>(fs.f_frsize);
            }
            break;
        }
    }
    return drive;
}

std::optional<DriveInfo> DriveEnumerator::Describe(const QString& source) const {
    if (source.isEmpty()) return std::nullopt;
    // A name under the device root that sysfs knows.
    const QString prefix = devRoot + u'/';
    // With devRoot "/dev", "/dev/sdb1" becomes "sdb1"; a bare name is taken as it is. Names that
    // still contain '/' skip this shortcut.
    QString candidate = source.startsWith(prefix) ? source.mid(prefix.size()) : source;
    if (!candidate.contains(u'/') && QFileInfo::exists(sysfsRoot + u'/' + candidate + QStringLiteral("/size")))
        return DescribeBlock(candidate);

    struct stat st;
    if (::stat(QFile::encodeName(source).constData(), &st) != 0) {
        QString disk;
        int number = 0;
        // ENOTDIR means a leading component of the path is not a folder. Only then is the source
        // tried as a partition of an image: SplitPartitionSource splits it into disk and number,
        // and that number is looked up in the disk's table.
        if (errno != ENOTDIR || !SplitPartitionSource(source, disk, number)) return std::nullopt;
        for (const PartitionSpan& span : ReadPartitions(disk)) {
            if (span.number != number) continue;
            DriveInfo drive = ImageEntry(source, span.size);
            drive.partition = number;
            return drive;
        }
        return std::nullopt;
    }
    if (S_ISBLK(st.st_mode)) {
        // Any node or symlink to a block device is matched by its device number. The caller's path
        // is kept as the device name.
        const QString name = NameForDevNumber(major(st.st_rdev), minor(st.st_rdev));
        if (name.isEmpty()) return std::nullopt;
        std::optional<DriveInfo> drive = DescribeBlock(name);
        if (drive) drive->device = source;
        return drive;
    }
    // Empty regular files and other types such as folders or character devices are rejected.
    if (!S_ISREG(st.st_mode) || st.st_size <= 0) return std::nullopt;
    DriveInfo drive = ImageEntry(source, st.st_size);
    // Partitions are counted only when nothing is recognised at the image's start; FileSystemText
    // uses the count.
    if (drive.kind == kFsUnknown) drive.partitions = static_cast<int>(ReadPartitions(source).size());
    return drive;
}

namespace {

// Whether sysfs lists partitions below the disk (sdb1 under sdb).
bool HasPartitionNodes(const QString& diskDir, const QString& name) {
    const QStringList entries = QDir(diskDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // A prefix match on the disk's name, e.g. "sdb1" under "sdb".
    return std::any_of(entries.begin(), entries.end(), [&](const QString& e) { return e.startsWith(name); });
}

}  // namespace

std::vector<DriveInfo> DriveEnumerator::DescribeSources(const QString& path) const {
    std::vector<DriveInfo> sources;
    // A volume at the very start is the source itself, table or not.
    if (ProbeVolume(path).kind == kFsUnknown) {
        for (const PartitionSpan& span : ReadPartitions(path)) {
            if (std::optional<DriveInfo> drive = Describe(PartitionSource(path, span.number)))
                sources.push_back(std::move(*drive));
        }
    }
    // With no usable partitions, the path itself is described, so an unknown image still gives one
    // entry.
    if (sources.empty()) {
        if (std::optional<DriveInfo> drive = Describe(path)) sources.push_back(std::move(*drive));
    }
    return sources;
}

std::vector<DriveInfo> DriveEnumerator::FillDriveList() const {
    std::vector<DriveInfo> drives;
    const QStringList names = QDir(sysfsRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    for (const QString& name : names) {
        std::optional<DriveInfo> drive = DescribeBlock(name);
        // Applies only to a whole disk with no recognised file system that is not a partition and
        // whose partitions have no sysfs nodes.
        if (drive && drive->kind == kFsUnknown && !QFileInfo::exists(sysfsRoot + u'/' + name + QStringLiteral("/partition")) &&
            !HasPartitionNodes(sysfsRoot + u'/' + name, name)) {
            // A whole disk whose partitions the kernel shows no nodes for
            // (a loop device without partition scanning): its own table.
            for (DriveInfo& part : DescribeSources(drive->device)) {
                // Skips the whole-disk fallback entry and partitions without a known file system.
                // Each part inherits the disk's removable flag.
                if (part.partition == 0 || part.kind == kFsUnknown) continue;
                part.removable = drive->removable;
                drives.push_back(std::move(part));
            }
            continue;
        }
        if (!drive || drive->kind == kFsUnknown) continue;
        // Entries with no size, or with more free space than total, are dropped as inconsistent.
        if (drive->totalBytes <= 0 || (drive->freeBytes && *drive->freeBytes > drive->totalBytes)) continue;
        drives.push_back(std::move(*drive));
    }
    // The daemon is asked only when sysfsRoot is the real one, so drives from a different root are
    // not mixed with the system's.
    if (useUDisks && sysfsRoot == u"/sys/class/block") AddUDisksDrives(drives);
    // Sorted after merging, so daemon-only drives also take their natural place.
    std::sort(drives.begin(), drives.end(),
              [](const DriveInfo& a, const DriveInfo& b) { return DeviceNameLess(a.device, b.device); });
    return drives;
}

void DriveEnumerator::AddUDisksDrives(std::vector<DriveInfo>& drives) const {
    const std::optional<std::vector<UDisksBlock>> blocks = UDisksClient().Blocks();
    // Without a reply from the daemon, the list stays as the sysfs scan left it.
    if (!blocks) return;
    for (const UDisksBlock& block : *blocks) {
        const int kind = FileSystemKindFor(block.idType, block.idVersion);
        if (kind == kFsUnknown) continue;
        const QString canonical = QFileInfo(block.device).canonicalFilePath();
        const auto known = std::find_if(drives.begin(), drives.end(), [&](const DriveInfo& d) {
            // Matches by path or by canonical path, so a symlinked node and its target count as
            // one drive.
            return d.device == block.device || (!canonical.isEmpty() && QFileInfo(d.device).canonicalFilePath() == canonical);
        });
        if (known != drives.end()) {
            // The daemon knows the drive behind it (a card reader's slot).
            known->removable = known->removable || block.removable;
            if (known->label.isEmpty()) known->label = block.label;
            // The drive is opened through the daemon only when direct reading is denied.
            known->opensThroughUDisks = !known->readable;
            continue;
        }
        DriveInfo drive;
        drive.device = block.device;
        drive.name = QFileInfo(block.device).fileName();
        drive.label = block.label;
        drive.kind = kind;
        drive.fileSystem = FileSystemName(kind);
        drive.removable = block.removable;
        drive.totalBytes = block.size;
        drive.mountPoint = block.mountPoint;
        drive.readable = ::access(QFile::encodeName(block.device).constData(), R_OK) == 0;
        drive.opensThroughUDisks = !drive.readable;
        drives.push_back(std::move(drive));
    }
}

int DriveEnumerator::GetFileSystemKind(const QString& source) const {
    const std::optional<DriveInfo> drive = Describe(source);
    return drive ? drive->kind : kFsUnknown;
}

bool DriveEnumerator::IsDriveReady(const QString& source) const {
    const std::optional<DriveInfo> drive = Describe(source);
    // Ready means the source could be described and has a positive size.
    return drive && drive->totalBytes > 0;
}

std::optional<DriveSpace> DriveEnumerator::GetDriveSpaceTexts(const QString& source) const {
    const std::optional<DriveInfo> drive = Describe(source);
    if (!drive || drive->totalBytes <= 0) return std::nullopt;
    // Same consistency check as the drive list, so a drive left out there gets no texts here
    // either.
    if (drive->freeBytes && *drive->freeBytes > drive->totalBytes) return std::nullopt;
    DriveSpace space;
    space.totalText = SizeToText(drive->totalBytes);
    if (drive->freeBytes) space.freeText = SizeToText(*drive->freeBytes);
    space.usedPercent = drive->UsedPercent();
    return space;
}

QString DriveEnumerator::DeviceHolding(const QString& path) const {
    // The path need not exist; the nearest existing folder decides which mount holds it.
    const std::optional<MountEntry> mount = MountHolding(ReadMounts(mountInfoPath), ExistingCanonical(path));
    if (!mount) return {};
    const QStringList parts = mount->devNumber.split(u':');
    if (parts.size() == 2) {
        // A malformed part parses as 0, which then usually matches no sysfs entry.
        const QString name = NameForDevNumber(parts.at(0).toUInt(), parts.at(1).toUInt());
        if (!name.isEmpty()) return devRoot + u'/' + name;
    }
    // FUSE mounts have no device number of their own; their source names the device.
    if (mount->source.startsWith(u"/dev/") && QFileInfo::exists(mount->source)) return mount->source;
    return {};
}

// Empty when the mount holding the temp folder cannot be tied to a device.
QString DriveEnumerator::GetTempPathDrive() const { return DeviceHolding(QDir::tempPath()); }

QString SelectDriveEntry(const std::vector<DriveInfo>& drives, const QString& wanted) {
    for (const DriveInfo& drive : drives)
        if (drive.device == wanted) return wanted;
    // Keeps the wanted device if it is listed and otherwise falls back to the first one. Empty
    // only for an empty list.
    return drives.empty() ? QString() : drives.front().device;
}

}  // namespace vormand
