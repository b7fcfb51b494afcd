// SPDX-License-Identifier: GPL-3.0-or-later
// One found file, as every undeleter keeps it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kolvex.h"

namespace kolvex {

constexpr uint32_t kUnresolvedCluster = 0xFFFFFFFF;

// Consecutive clusters of a file read in pieces.
struct ClusterRun {
    uint32_t cluster;
    uint32_t count;
};

// A modification time the volume keeps for a file, as Unix time.
struct FileTime {
    int64_t seconds = 0;
    uint32_t nanoseconds = 0;
    bool known = false;
};

struct FoundFile {
    FoundFile(std::string short_name, std::string extension, std::u16string long_name,
              std::string path, std::u16string path_wide, uint32_t size_low, uint32_t size_high,
              uint8_t attributes, uint32_t cluster_as_found, uint32_t first_cluster,
              int32_t kind)
        : short_name(std::move(short_name)),
          extension(std::move(extension)),
          long_name(std::move(long_name)),
          path(std::move(path)),
          path_wide(std::move(path_wide)),
          size(uint64_t(size_high) << 32 | size_low),
          attributes(attributes),
          cluster_as_found(cluster_as_found),
          first_cluster(first_cluster),
          kind(kind) {}

    enum class ExifCache : uint8_t { NotLookedAt, NotAvailable, Present };

    std::string short_name;
    std::string extension;
    std::u16string long_name;
    std::string path;
    std::u16string path_wide;
    ExifCache exif_state = ExifCache::NotLookedAt;
    std::unique_ptr<ExifInfo> exif;  // owned copy when Present
    std::vector<uint8_t> thumbnail;
    uint64_t size;
    uint8_t attributes;
    uint8_t state = 0;
    // FAT states are computed on first request; 0 is a state of its own.
    bool state_known = false;
    FileTime modified;
    uint32_t cluster_as_found;
    uint32_t first_cluster;
    int32_t kind;
    // Where the file's bytes are, in order, when they are not simply the
    // clusters from the first one on: a join of pieces, bounded by size.
    std::vector<ClusterRun> pieces;
    // The FAT listing decides once whether a file is read in pieces.
    bool reading_known = false;
    // A decoder read the joined pieces to the end of the file.
    bool join_verified = false;
    // The file system's own planning already read the photo to its end.
    bool bytes_checked = false;
    // A photo whose bytes, read any way the volume allows, do not decode.
    bool damaged = false;
    // A file the full scan found that starts in a live file's clusters.
    bool live = false;
    // Its folder in the undeleter's store of folder paths (the root: 0).
    uint32_t folder = 0;

    uint32_t size_low() const { return uint32_t(size); }
    uint32_t size_high() const { return uint32_t(size >> 32); }

    // Writes the names-and-sizes part of the block.
    void FillNames(FoundFileInfo& info) const;
    // After a successful extraction into info.exif: keeps a copy of the
    // thumbnail and of the block, and points the block at the copy.
    void CacheExif(FoundFileInfo& info);
    // Copies the cached EXIF block back; false when there is none.
    bool RestoreCachedExif(FoundFileInfo& info) const;
};

}  // namespace kolvex
