// SPDX-License-Identifier: GPL-3.0-or-later
#include "recognisers/fat_boot_sector.h"

namespace kolvex {

FatBootSector FatBootSector::Read(ByteView s) {
    FatBootSector boot;
    // A FAT32 text is looked for first, at its own offset. When no text matches, type_text stays 0
    // and IsFat is false whatever the sizes say.
    if (s.equals(0x52, "FAT32", 5)) boot.type_text = 32;
    else if (s.equals(0x36, "FAT16", 5)) boot.type_text = 16;
    else if (s.equals(0x36, "FAT12", 5)) boot.type_text = 12;
    boot.bytes_per_sector = s.le16(0x0B);
    boot.sectors_per_cluster = s.u8(0x0D);
    boot.total_sectors_16 = s.le16(0x13);
    boot.total_sectors_32 = s.le32(0x20);
    return boot;
}

bool FatBootSector::IsFat() const {
    const uint16_t bps = bytes_per_sector;
    const uint8_t spc = sectors_per_cluster;
    // x & (x - 1) is zero only for powers of two: 512 bytes per sector passes, 1536 fails, and a
    // sectors_per_cluster of 0 is refused before that test.
    return type_text != 0 && bps >= 128 && bps <= 4096 && (bps & (bps - 1)) == 0 && spc != 0 &&
           (spc & (spc - 1)) == 0;
}

}  // namespace kolvex
