// SPDX-License-Identifier: GPL-3.0-or-later
#include "filesystems/file_system_table.h"

#include <new>

#include "exfat/exfat_undeleter.h"
#include "fat/fat_undeleter.h"
#include "ntfs/ntfs_undeleter.h"
#include "platform/last_error.h"

namespace kolvex {

namespace {

constexpr size_t kProbeBytes = 512;

// NTFS writes its own name at offset 3 of the boot sector.
bool ProbeNtfs(ByteView sector) { return sector.equals(0x03, "NTFS", 4); }

// FAT32 keeps its type text at 0x52, FAT12 and FAT16 at 0x36; only the text is compared.
bool ProbeFat(ByteView sector) {
    return sector.equals(0x52, "FAT32", 5) || sector.equals(0x36, "FAT16", 5) ||
           sector.equals(0x36, "FAT12", 5);
}

bool ProbeExFat(ByteView sector) {
    // exFAT must also carry 0xAA55 in the sector's last two bytes.
    return sector.equals(0x03, "EXFAT   ", 8) && sector.le16(510) == 0xAA55;
}

std::unique_ptr<IUndeleter> OpenNtfs(FileHandle handle, int32_t, const OpenOptions&) {
    auto ntfs = std::make_unique<NtfsUndelete>();
    if (!ntfs->OpenHandle(std::move(handle))) return nullptr;
    return ntfs;
}

std::unique_ptr<IUndeleter> OpenFat(FileHandle handle, int32_t mode_flags, const OpenOptions& options) {
    auto fat = std::make_unique<CKolvex>(mode_flags, options.code_page);
    if (!fat->OpenHandle(std::move(handle))) return nullptr;
    return fat;
}

std::unique_ptr<IUndeleter> OpenExFat(FileHandle handle, int32_t mode_flags, const OpenOptions&) {
    auto exfat = std::make_unique<ExFatUndelete>(mode_flags);
    if (!exfat->OpenHandle(std::move(handle))) return nullptr;
    return exfat;
}

// OpenFileSystem tries matches in this order, so a sector that passes both the exFAT and the FAT
// probe opens as exFAT when it can.
constexpr FileSystemOpener kOpeners[] = {
    {"NTFS", ProbeNtfs, OpenNtfs},
    {"exFAT", ProbeExFat, OpenExFat},
    {"FAT", ProbeFat, OpenFat},
};

}  // namespace

std::span<const FileSystemOpener> FileSystemOpeners() { return kOpeners; }

std::unique_ptr<IUndeleter> OpenFileSystem(FileHandle handle, int32_t mode_flags,
                                           const OpenOptions& options, ProbeReport* report) {
    if (!handle.valid()) return nullptr;
    uint8_t sector[kProbeBytes] = {};
    // Cleared first, so that a short read that sets no error of its own can be told apart and
    // given a read fault.
    SetLastError(0);
    const int64_t got = handle.ReadAt(0, sector, sizeof sector);
    if (got != int64_t(sizeof sector)) {
        if (GetLastError() == 0) SetLastError(KOLVEX_ERROR_READ_FAULT);
        return nullptr;
    }
    const ByteView first(sector, sizeof sector);
    std::vector<const FileSystemOpener*> matched;
    for (const FileSystemOpener& opener : kOpeners) {
        if (!opener.probe(first)) continue;
        matched.push_back(&opener);
        if (report) report->matched.push_back(opener.name);
    }
    // The error of a volume none of them opens is FAT's: not a FAT volume,
    // or why the FAT volume would not open.
    uint32_t error = KOLVEX_ERROR_INVALID_PARAMETER;
    for (const FileSystemOpener* opener : matched) {
        // Each opener gets its own duplicate, so a failed open leaves the handle intact for the
        // next one.
        FileHandle copy = handle.Duplicate();
        if (!copy.valid()) return nullptr;
        std::unique_ptr<IUndeleter> opened;
        try {
            opened = opener->open(std::move(copy), mode_flags, options);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
            // A volume that throws still leaves the others their turn.
        }
        if (opened) {
            opened->SetOptions(options);
            if (report) report->opened = opener->name;
            return opened;
        }
        // Only FAT's error is kept. A volume whose only match is NTFS and fails to open therefore
        // reports invalid parameter.
        if (opener->open == OpenFat) error = GetLastError();
    }
    SetLastError(error);
    return nullptr;
}

}  // namespace kolvex
