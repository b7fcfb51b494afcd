// SPDX-License-Identifier: GPL-3.0-or-later
// The file systems the engine lists deleted files of, in one table: each
// says from the volume's first sector whether it may be there (probe), and
// opens the volume (open).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "contract/undeleter.h"
#include "platform/byte_view.h"
#include "platform/file_handle.h"

namespace kolvex {

struct FileSystemOpener {
    std::string_view name;
    // True when the first sector names or describes this file system; the
    // open cannot succeed without it.
    bool (*probe)(ByteView first_sector);
    // Lists the deleted files; null when the volume cannot be read as this
    // file system (the reason is in the last error).
    std::unique_ptr<IUndeleter> (*open)(FileHandle handle, int32_t mode_flags, const OpenOptions& options);
};

// In the order of the rule that chooses when more than one probe matches
// (an NTFS or exFAT boot sector written over FAT remnants): a file system
// that writes its own name at offset 3 of its boot sector (NTFS, exFAT)
// comes before FAT, which is known by a type text other formats leave
// behind; the first matching one that opens wins.
std::span<const FileSystemOpener> FileSystemOpeners();

// What the probes said of one volume, and which file system was opened.
struct ProbeReport {
    std::vector<std::string_view> matched;
    std::string_view opened;
};

// Opens the file system at the start of handle's view and lists its
// deleted files; null when none of the table's file systems is there.
std::unique_ptr<IUndeleter> OpenFileSystem(FileHandle handle, int32_t mode_flags,
                                           const OpenOptions& options = {},
                                           ProbeReport* report = nullptr);
inline std::unique_ptr<IUndeleter> OpenFileSystem(FileHandle handle, int32_t mode_flags,
                                                  ProbeReport* report) {
    return OpenFileSystem(std::move(handle), mode_flags, OpenOptions{}, report);
}

}  // namespace kolvex
