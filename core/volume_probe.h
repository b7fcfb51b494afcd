// What a source (block device or image file) holds, as libblkid sees it.
#pragma once

#include <QString>
#include <QtGlobal>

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

// Probes a device or image read-only. Never writes.
VolumeProbe ProbeVolume(const QString& path);

// Maps blkid's TYPE and VERSION to the file-system code.
int FileSystemKindFor(const QString& type, const QString& version);
// The volume's file-system name for a code ("" for 0).
QString FileSystemName(int kind);
// Codes 1 to 4.
inline bool IsFatFamily(int kind) { return kind >= kFsFat16 && kind <= kFsFat12; }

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

}  // namespace vormand
