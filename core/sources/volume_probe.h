// SPDX-License-Identifier: GPL-3.0-or-later
// What a source (block device or image file) holds, as libblkid sees it.
#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace vormand {

// File-system codes of GetFileSystemKind: 1 FAT16, 2 FAT32, 3 exFAT,
// 4 FAT (FAT12), 5 NTFS, 0 anything else or no answer.
enum FileSystemKind : int {
    kFsUnknown = 0,
    kFsFat16 = 1,
    kFsFat32 = 2,
    kFsExFat = 3,
    kFsFat12 = 4,
    kFsNtfs = 5,
};

struct VolumeProbe {
    bool probed = false;  // libblkid could read the source
    QString type;         // blkid TYPE ("vfat", "exfat", "ntfs", ...)
    QString version;      // blkid VERSION ("FAT12", "FAT16", "FAT32", ...)
    QString label;
    int kind = kFsUnknown;
    QString fileSystemName;  // "FAT", "FAT16", "FAT32", "exFAT", "NTFS" or empty
};

// open(2) read-only and close-on-exec; "/proc/self/fd/N" of a descriptor
// held read-only is duplicated instead (the device may be one only UDisks2
// could open). -1 with errno on failure.
int OpenSourceReadOnly(const QString& path);

// Probes a device or image read-only. Never writes. "DISK/pN" probes
// partition N of DISK.
VolumeProbe ProbeVolume(const QString& path);

// One partition of a disk or disk image as the partition table (read by
// libblkid) gives it; numbers as Linux gives partition nodes.
struct PartitionSpan {
    int number = 0;
    qint64 offset = 0;  // bytes
    qint64 size = 0;    // bytes, within the disk
};
// The partitions of the disk or image at path; empty without a table.
// Extended containers are left out.
std::vector<PartitionSpan> ReadPartitions(const QString& path);
// Partition number of the disk or image at path, as its table gives it.
std::optional<PartitionSpan> FindPartition(const QString& path, int number);
// "DISK/pN", the engine's name for partition N of DISK: splits it when DISK
// is a file or device (not a folder) and N a partition number.
bool SplitPartitionSource(const QString& source, QString& disk, int& number);
// The source for partition number of disk.
QString PartitionSource(const QString& disk, int number);

// Maps blkid's TYPE and VERSION to the file-system code.
int FileSystemKindFor(const QString& type, const QString& version);
// The volume's file-system name for a code ("" for 0).
QString FileSystemName(int kind);
// Codes 1 to 4.
inline bool IsFatFamily(int kind) { return kind >= kFsFat16 && kind <= kFsFat12; }

// Whether a file of this type can be a volume: a block device or an image
// file. Anything else (a FIFO, a folder, a character device) is refused
// before it is opened, since opening or reading it may never end.
bool IsVolumeFileType(unsigned mode);

enum class SourceProblem {
    None,
    NotFound,          // the path does not exist
    PermissionDenied,  // no right to read it
    NotAVolume,        // a folder or another kind of file
    Unreadable,        // any other open or read error
};

// Whether a source can be opened for reading at all; errnoOut gets the
// system's error for Unreadable.
SourceProblem CheckSource(const QString& path, int* errnoOut = nullptr);

// A small text file (sysfs, udev), trimmed; empty when it cannot be read.
QString ReadSmallFile(const QString& path);

}  // namespace vormand
