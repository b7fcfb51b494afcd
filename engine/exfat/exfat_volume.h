// SPDX-License-Identifier: GPL-3.0-or-later
// exFAT volume layout: the boot sector's geometry, and on-demand access to
// the FAT and the allocation bitmap through small page caches, so that
// memory does not grow with the volume.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "claims/cluster_space.h"
#include "contract/found_file.h"
#include "platform/byte_view.h"
#include "platform/file_handle.h"

namespace kolvex {

struct ExFatGeometry {
    uint32_t bytes_per_sector = 0;
    uint32_t bytes_per_cluster = 0;
    uint64_t fat_offset = 0;   // bytes from the volume's start
    uint64_t fat_bytes = 0;
    uint64_t heap_offset = 0;  // bytes from the volume's start
    uint32_t cluster_count = 0;
    uint32_t root_cluster = 0;

    // Nothing when the sector is not an exFAT boot sector, or when its
    // numbers contradict each other or the volume's size.
    static std::optional<ExFatGeometry> FromBootSector(ByteView sector, uint64_t volume_bytes);

    bool IsCluster(uint32_t c) const { return c >= 2 && c - 2 < cluster_count; }
    uint64_t ClusterOffset(uint32_t c) const {
        return heap_offset + uint64_t(c - 2) * bytes_per_cluster;
    }
};

class ExFatVolume {
public:
    ExFatVolume(const FileHandle* handle, const ExFatGeometry& geometry, uint64_t volume_bytes)
        : handle_(handle),
          geometry_(geometry),
          volume_bytes_(volume_bytes),
          wasted_left_(8 * uint64_t(geometry.cluster_count) + (1u << 20)) {}

    const ExFatGeometry& geometry() const { return geometry_; }
    uint64_t volume_bytes() const { return volume_bytes_; }
    void SetBitmap(uint32_t first_cluster, uint64_t bytes) {
        bitmap_cluster_ = first_cluster;
        bitmap_bytes_ = bytes;
    }
    bool HasBitmap() const { return bitmap_cluster_ != 0; }

    // The FAT entry of cluster c; 0 when it cannot be read.
    uint32_t FatEntry(uint32_t c);
    // Whether the allocation bitmap marks cluster c in use (false without a
    // bitmap or when it cannot be read).
    bool InUse(uint32_t c);
    // Whether the bitmap marks the 64 clusters from c on (c - 2 a multiple
    // of 64) all free.
    bool BitmapWordFree(uint32_t c);
    // The first cluster of [first, first + count) the bitmap marks in use,
    // or count (always without a bitmap).
    uint64_t FirstInUse(uint32_t first, uint64_t count);

    // The clusters holding bytes from first_cluster: straight when
    // contiguous, else along the FAT chain when it is whole (every link a
    // cluster, as long as the length needs, then its end). A deletion
    // clears the chain: the file then takes the clusters from its first on
    // that the bitmap marks free, since one in use belongs to a live file
    // (skipped says whether any was passed over). False when the runs leave
    // the volume.
    // The chain is walked as every file system's is, on space.
    bool Runs(const ClusterSpace& space, uint32_t first_cluster, uint64_t length, bool contiguous,
              std::vector<ClusterRun>& runs, bool* skipped = nullptr);
    // The chain of a directory whose length is not recorded (the root):
    // followed to its end, at most max_clusters long.
    void Chain(uint32_t first_cluster, uint32_t max_clusters, std::vector<ClusterRun>& runs);

    // Reads length bytes at byte offset (from the volume's start).
    bool ReadAt(uint64_t offset, void* buffer, size_t length) const;

private:
    static constexpr size_t kPage = 64 * 1024;
    struct Page {
        uint64_t at = UINT64_MAX;
        std::vector<uint8_t> bytes;
    };
    const uint8_t* PageByte(Page& page, uint64_t at);
    // The bitmap's 64 bits from cluster c on (c - 2 a multiple of 64), bit
    // k for cluster c + k; false when they are not all clusters and bits of
    // the bitmap, or cannot be read.
    bool BitmapWord(uint32_t c, uint64_t& word);
    // Files of a crafted volume may all claim the same looping or long
    // chain, or the same run of used clusters. Walks that come to nothing,
    // and used clusters passed over, are counted against a few times the
    // volume's clusters; past that no chain is followed, so all files
    // together cost a bounded walk.
    void Waste(uint64_t steps) { wasted_left_ -= std::min(steps, wasted_left_); }

    const FileHandle* handle_;
    ExFatGeometry geometry_;
    uint64_t volume_bytes_;
    uint64_t wasted_left_;
    uint32_t bitmap_cluster_ = 0;
    uint64_t bitmap_bytes_ = 0;
    Page fat_page_;
    Page bitmap_page_;
};

}  // namespace kolvex
