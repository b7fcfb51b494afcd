// SPDX-License-Identifier: GPL-3.0-or-later
// FAT geometry derived from one boot sector, with the cluster arithmetic.
#pragma once

#include <cstdint>

#include "io/cluster_map.h"
#include "platform/byte_view.h"

namespace kolvex {

constexpr uint32_t kEndOfChain = 0x0FFFFFF8;

struct FatGeometry final : ClusterMap {
    uint16_t bytes_per_sector = 512;
    uint8_t sectors_per_cluster = 1;
    uint16_t reserved_sectors = 0;
    uint8_t fat_count = 0;
    uint32_t sectors_per_fat = 0;
    uint8_t fat_type = 0;  // 12, 16, 32, or 0 when the sector is not a FAT boot sector
    uint32_t root_base = 2;
    uint16_t root_entry_count = 0;
    uint32_t total_clusters = 0;
    uint32_t bytes_per_cluster = 512;
    uint64_t fat_area_end = 0;
    uint64_t root_bytes = 0;
    uint32_t cluster_bound = 2;
    uint32_t root_clusters = 0;

    // A sector with 0 sectors per cluster or bytes per sector gives a geometry
    // with zero bytes per sector, which IsUsable refuses.
    static FatGeometry FromBootSector(ByteView sector, uint32_t total_sector_hint);

    bool IsUsable() const { return bytes_per_sector != 0 && sectors_per_cluster != 0; }
    bool IsFat12or16() const { return fat_type == 12 || fat_type == 16; }

    uint32_t SectorBytes() const override { return bytes_per_sector; }
    uint32_t ClusterBytes() const override { return bytes_per_cluster; }
    uint32_t ClusterBound() const override { return cluster_bound; }
    uint64_t DataClusterOffset(uint32_t c) const override { return ClusterToOffset(c, false); }

    // Byte offset of cluster c from the volume's base.
    uint64_t ClusterToOffset(uint32_t c, bool root) const;
    bool IsEndOfChain(uint32_t value) const;
    // Entry of cluster c in a FAT copy; end-of-chain when it lies outside.
    uint32_t FatEntry(ByteView fat, uint32_t c) const;
    // Bytes of the first FAT the undeleter keeps: the table as the boot
    // sector sizes it, cut to the entries of clusters below the bound (at
    // most 1 GiB, for FAT32).
    uint64_t FatCopySize() const;
};

}  // namespace kolvex
