// SPDX-License-Identifier: GPL-3.0-or-later
#include "fat/geometry.h"

#include "recognisers/fat_boot_sector.h"

namespace kolvex {

// For a boot sector that is not FAT with usable sizes, only the hint sets the cluster count, and
// every other field keeps its default.
FatGeometry FatGeometry::FromBootSector(ByteView s, uint32_t hint) {
    FatGeometry g;
    const FatBootSector boot = FatBootSector::Read(s);
    const uint16_t bps = boot.bytes_per_sector;
    const uint8_t spc = boot.sectors_per_cluster;
    if (!boot.IsFat()) {
        if (boot.type_text != 0 && (bps == 0 || spc == 0)) {
            g.bytes_per_sector = 0;  // unusable: the open fails
            g.sectors_per_cluster = 0;
            return g;
        }
        g.total_clusters = hint;
        // Cluster numbers start at 2, so the bound is the count plus 2, capped so it cannot wrap
        // around.
        g.cluster_bound = hint <= UINT32_MAX - 2 ? hint + 2 : UINT32_MAX;
        return g;
    }
    const int type = boot.type_text;

    g.bytes_per_sector = bps;
    g.sectors_per_cluster = spc;
    g.reserved_sectors = s.le16(0x0E);
    g.fat_count = s.u8(0x10);
    g.root_entry_count = s.le16(0x11);
    const uint32_t spf16 = s.le16(0x16);
    if (type == 32) {
        g.sectors_per_fat = s.le32(0x24);
        // A zero 32-bit sectors-per-FAT field falls back to the 16-bit one.
        if (g.sectors_per_fat == 0) g.sectors_per_fat = spf16;
    } else {
        g.sectors_per_fat = spf16;
    }
    g.fat_type = uint8_t(type);

    // r counts the sectors before the FAT12/16 root region, or before the data area on FAT32: the
    // reserved sectors plus all FAT copies.
    const uint64_t r = uint64_t(g.reserved_sectors) + uint64_t(g.fat_count) * g.sectors_per_fat;
    g.total_clusters = boot.TotalClusters();
    g.bytes_per_cluster = boot.BytesPerCluster();
    g.fat_area_end = uint64_t(bps) * r;
    g.root_bytes = uint64_t(g.root_entry_count) * 32;

    uint64_t before_data;  // sectors before cluster 2, in clusters
    if (type == 32) {
        g.root_base = s.le32(0x2C);
        g.root_clusters = 0;
        before_data = r / spc;
    } else {
        // root_base is the root region's start in cluster units. For example, with 1 reserved
        // sector, 2 FATs of 9 sectors, 1 sector per cluster and 224 root entries: r is 19, the
        // root takes 14 sectors, and data starts 33 clusters in.
        g.root_base = uint32_t(r / spc);
        const uint64_t d = (g.root_bytes + bps - 1) / bps;
        g.root_clusters = uint32_t((d + spc - 1) / spc);
        before_data = (r + d) / spc;
    }
    // A geometry whose system area is larger than the volume has no data
    // clusters rather than a wrapped-around bound.
    const uint64_t bound = before_data <= g.total_clusters ? g.total_clusters - before_data + 2 : 2;
    g.cluster_bound = bound > UINT32_MAX ? UINT32_MAX : uint32_t(bound);
    return g;
}

// The FAT's stored size is capped at what the bound's entries need. On FAT12 an entry takes one
// and a half bytes, plus 1 byte so the two-byte read of the last entry fits. For example, 0xFF8
// entries need 6133 bytes.
uint64_t FatGeometry::FatCopySize() const {
    const uint64_t stored = uint64_t(bytes_per_sector) * sectors_per_fat;
    // Entries of clusters at or past the bound are never read: a damaged
    // sectors-per-FAT field cannot ask for more than the clusters need. No
    // chain reaches a cluster numbered like an end-of-chain value either.
    uint64_t entries = cluster_bound;
    uint64_t needed;
    switch (fat_type) {
    case 12:
        entries = entries < 0xFF8 ? entries : 0xFF8;
        needed = entries + entries / 2 + 1;
        break;
    case 16:
        entries = entries < 0xFFF8 ? entries : 0xFFF8;
        needed = entries * 2;
        break;
    case 32:
        entries = entries < kEndOfChain ? entries : kEndOfChain;
        needed = entries * 4;
        break;
    default: return 0;
    }
    return stored < needed ? stored : needed;
}

// On FAT12/16, root clusters are counted from root_base after the FAT area. Data cluster 2 follows
// the root region on FAT12/16, or directly follows the FAT area on FAT32. Other types use 512-byte
// units counted from 0.
uint64_t FatGeometry::ClusterToOffset(uint32_t c, bool root) const {
    if (IsFat12or16() && root)
        return (int64_t(c) - int64_t(root_base)) * int64_t(bytes_per_cluster) + fat_area_end;
    const int64_t rel = int64_t(c) - 2;
    if (IsFat12or16()) return uint64_t(rel * int64_t(bytes_per_cluster)) + root_bytes + fat_area_end;
    if (fat_type == 32) return uint64_t(rel * int64_t(bytes_per_cluster)) + fat_area_end;
    return uint64_t(rel * 512);
}

bool FatGeometry::IsEndOfChain(uint32_t v) const {
    switch (fat_type) {
    case 12: return v >= 0xFF8;
    case 16: return v >= 0xFFF8;
    default: return v >= kEndOfChain;
    }
}

// An entry the FAT bytes do not cover reads as end of chain, so a short FAT ends any walk. On
// FAT12, an odd cluster takes the upper 12 bits of its two bytes: cluster 3 reads byte 4 shifted
// right by 4.
uint32_t FatGeometry::FatEntry(ByteView fat, uint32_t c) const {
    switch (fat_type) {
    case 16: {
        const uint64_t at = uint64_t(c) * 2;
        return fat.has_range(at, 2) ? fat.le16(at) : kEndOfChain;
    }
    case 32: {
        const uint64_t at = uint64_t(c) * 4;
        return fat.has_range(at, 4) ? fat.le32(at) : kEndOfChain;
    }
    case 12: {
        const uint64_t at = uint64_t(c) + c / 2;
        if (!fat.has_range(at, 2)) return kEndOfChain;
        const uint16_t v = fat.le16(at);
        return (c & 1) ? uint32_t(v >> 4) : uint32_t(v & 0x0FFF);
    }
    default: return kEndOfChain;
    }
}

}  // namespace kolvex
