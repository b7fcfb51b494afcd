// SPDX-License-Identifier: GPL-3.0-or-later
// What makes a sector a FAT boot sector: its type text and sector and cluster
// sizes a volume can have. The boot sector recogniser measures with it, and
// the FAT layer derives its geometry from it, so both take the same sectors.
#pragma once

#include <cstdint>

#include "platform/byte_view.h"

namespace kolvex {

struct FatBootSector {
    uint8_t type_text = 0;  // 12, 16 or 32 as the type text says; 0 without one
    uint16_t bytes_per_sector = 0;
    uint8_t sectors_per_cluster = 0;
    uint32_t total_sectors_16 = 0;
    uint32_t total_sectors_32 = 0;

    static FatBootSector Read(ByteView sector);

    // A type text with sizes a volume can be walked with: sectors that hold
    // whole directory entries, clusters of a power of two of them.
    bool IsFat() const;
    uint32_t TotalClusters() const {
        return uint32_t((uint64_t(total_sectors_16) + total_sectors_32) / sectors_per_cluster);
    }
    uint32_t BytesPerCluster() const { return uint32_t(bytes_per_sector) * sectors_per_cluster; }
};

}  // namespace kolvex
