// SPDX-License-Identifier: GPL-3.0-or-later
// The drive list: block devices from sysfs probed with libblkid, plus disk
// image files, with their labels, file systems and space figures.
#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace vormand {

struct DriveInfo {
    QString device;      // the source's identity (SelectedDisk): /dev/sdb1 or an image path
    QString name;        // sysfs name ("sdb1"); empty for image files
    int partition = 0;   // N of an "IMAGE/pN" source, else 0
    QString label;
    QString fileSystem;  // "FAT", "FAT16", "FAT32", "exFAT", "NTFS"
    int kind = 0;        // GetFileSystemKind code
    int partitions = 0;  // a whole image without a file system of its own: its table's partitions
    bool removable = false;
    bool isImage = false;
    // This user may open it; a device that is not readable is opened through
    // UDisks2 when chosen.
    bool readable = true;
    // Not readable, and UDisks2 knows it: opening it asks polkit, which may
    // ask the user for a password.
    bool opensThroughUDisks = false;
    QString mountPoint;  // empty when not mounted
    qint64 totalBytes = 0;
    std::optional<qint64> freeBytes;  // known for mounted volumes only

    // Used share in per cent, -1 when the free space is unknown.
    int UsedPercent() const;
    // The label, or the removable/local name, followed by " (" device ")".
    QString DisplayName() const;
    // CAPTION_FREE_FROM with both sizes, or the total alone when free is unknown.
    QString SpaceText() const;
    // CAPTION_FILESYSTEMNAME followed by the file system; for a whole
    // partitioned image, CAPTION_WHOLE_DISK with its partition count.
    QString FileSystemText() const;
};

struct DriveSpace {
    QString freeText;
    QString totalText;
    int usedPercent = -1;
};

// Reads the system's view of block devices. Every root can be replaced so
// that tests run on a fake sysfs tree with image files as devices.
class DriveEnumerator {
public:
    QString sysfsRoot = QStringLiteral("/sys/class/block");
    QString devRoot = QStringLiteral("/dev");
    QString mountInfoPath = QStringLiteral("/proc/self/mountinfo");
    QString udevDataRoot = QStringLiteral("/run/udev/data");
    // Ask the UDisks2 daemon as well (only while sysfsRoot is the system's).
    bool useUDisks = true;

    // FillDriveList: every ready block device with a supported file system,
    // in ascending device order: those libblkid or udev's records describe,
    // and those the UDisks2 daemon lists, readable by this user or not.
    std::vector<DriveInfo> FillDriveList() const;
    // One source (a device path, a sysfs name or an image file), whatever its
    // file system; nothing when it does not exist or has no size.
    std::optional<DriveInfo> Describe(const QString& source) const;

    // An image file or device as sources: one entry per partition
    // ("IMAGE/pN", see PartitionSource) when it holds a partition table,
    // else the whole of it as Describe gives it.
    std::vector<DriveInfo> DescribeSources(const QString& path) const;

    // GetFileSystemKind, read fresh from the volume (0 when unknown).
    int GetFileSystemKind(const QString& source) const;
    // IsDriveReady: the source reports a size.
    bool IsDriveReady(const QString& source) const;
    // GetDriveSpaceTexts: nothing when the figures make no sense.
    std::optional<DriveSpace> GetDriveSpaceTexts(const QString& source) const;
    // GetTempPathDrive: the device that holds the temporary folder (empty
    // when it lies on no block device, such as tmpfs).
    QString GetTempPathDrive() const;
    // The block device that holds path (empty when none).
    QString DeviceHolding(const QString& path) const;

private:
    void AddUDisksDrives(std::vector<DriveInfo>& drives) const;
    std::optional<DriveInfo> DescribeBlock(const QString& name) const;
    QString NameForDevNumber(quint32 major, quint32 minor) const;
};

// SelectDriveEntry: wanted when listed, else the first entry (empty list: empty).
QString SelectDriveEntry(const std::vector<DriveInfo>& drives, const QString& wanted);

// Natural order of device names (sdb2 before sdb10, loop9 before loop10).
bool DeviceNameLess(const QString& a, const QString& b);

}  // namespace vormand
