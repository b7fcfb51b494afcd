// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "fat/geometry.h"

using namespace kolvex;

namespace {

// Boot-sector values in the order the tests' brace lists give them; each becomes a little-endian
// field at a fixed offset of a 512-byte sector.
struct BootFields {
    uint16_t bps;
    uint8_t spc;
    uint16_t reserved;
    uint8_t fats;
    uint16_t root_entries;
    uint16_t total16;
    uint16_t spf16;
    uint32_t total32;
    uint32_t spf32;
    uint32_t root_cluster;
    // A null text leaves those bytes zero; otherwise exactly five bytes are copied, so "FAT32"
    // fits with no terminator.
    const char* text36;
    const char* text52;
};

// Starts from an all-zero sector, so any field not set here reads as zero to the parser.
std::array<uint8_t, 512> MakeBoot(const BootFields& f) {
    std::array<uint8_t, 512> s{};
    auto put16 = [&](size_t o, uint16_t v) { s[o] = uint8_t(v); s[o + 1] = uint8_t(v >> 8); };
    // Writes the low half first, keeping the whole 32-bit value little-endian.
    auto put32 = [&](size_t o, uint32_t v) { put16(o, uint16_t(v)); put16(o + 2, uint16_t(v >> 16)); };
    put16(0x0B, f.bps);
    s[0x0D] = f.spc;
    put16(0x0E, f.reserved);
    s[0x10] = f.fats;
    put16(0x11, f.root_entries);
    put16(0x13, f.total16);
    put16(0x16, f.spf16);
    put32(0x20, f.total32);
    put32(0x24, f.spf32);
    put32(0x2C, f.root_cluster);
    if (f.text36) std::memcpy(&s[0x36], f.text36, 5);
    if (f.text52) std::memcpy(&s[0x52], f.text52, 5);
    return s;
}

// The hint reaches FromBootSector unchanged; the non-FAT test shows it sets the cluster count used
// when no FAT type is found.
FatGeometry Geometry(const BootFields& f, uint32_t hint = 0) {
    auto s = MakeBoot(f);
    return FatGeometry::FromBootSector(ByteView(s.data(), s.size()), hint);
}

}  // namespace

TEST(FatGeometry, Fat32Arithmetic) {
    // 8 sectors per cluster, 32 reserved, 2 FATs of 1,000 sectors, 1,000,000 sectors.
    const FatGeometry g = Geometry({512, 8, 32, 2, 0, 0, 0, 1000000, 1000, 2, nullptr, "FAT32"});
    EXPECT_EQ(g.fat_type, 32);
    // (32 reserved + 2 × 1000 FAT sectors) × 512 = 2032 × 512 = 1,040,384, where data cluster 2
    // begins.
    EXPECT_EQ(g.fat_area_end, 1040384u);
    EXPECT_EQ(g.ClusterToOffset(2, false), 1040384u);
    // (1,000,000 − 2032) / 8 = 124,746 data clusters, plus the two reserved numbers, gives
    // 124,748.
    EXPECT_EQ(g.cluster_bound, 124748u);
    EXPECT_EQ(g.root_base, 2u);
}

// Both type texts are present, and the one at 0x52 decides.
TEST(FatGeometry, Fat32TextWinsOverFat16Text) {
    const FatGeometry g = Geometry({512, 8, 32, 2, 0, 0, 0, 1000000, 1000, 2, "FAT16", "FAT32"});
    EXPECT_EQ(g.fat_type, 32);
}

TEST(FatGeometry, Fat16RootRegion) {
    // 4 sectors per cluster, 4 reserved, 2 FATs of 200 sectors, 512 root entries.
    const FatGeometry g = Geometry({512, 4, 4, 2, 512, 40000, 200, 0, 0, 0, "FAT16", nullptr});
    EXPECT_EQ(g.fat_type, 16);
    EXPECT_EQ(g.total_clusters, 10000u);
    // The root directory starts at sector 4 + 2 × 200 = 404, byte 206,848, which is 101 clusters
    // of 2,048 bytes.
    EXPECT_EQ(g.root_base, 101u);
    // 512 entries × 32 bytes = 16,384 bytes, which is 8 clusters.
    EXPECT_EQ(g.root_clusters, 8u);
    EXPECT_EQ(g.ClusterToOffset(101, true), 206848u);
    // The last root cluster is 7 × 2,048 bytes past the root's start.
    EXPECT_EQ(g.ClusterToOffset(108, true), 221184u);
    // Data cluster 2 comes right after the root's 16,384 bytes.
    EXPECT_EQ(g.ClusterToOffset(2, false), 206848u + 16384u);
}

TEST(FatGeometry, Fat16TotalFromSixteenBitField) {
    const FatGeometry g = Geometry({512, 4, 4, 2, 512, 40000, 200, 0, 0, 0, "FAT16", nullptr});
    EXPECT_EQ(g.total_clusters, 40000u / 4);
}

TEST(FatGeometry, NoFatTypeUsesSectorUnits) {
    const FatGeometry g = Geometry({512, 8, 32, 2, 0, 0, 0, 1000, 10, 2, "NTFS ", nullptr}, 5000);
    EXPECT_EQ(g.fat_type, 0);
    // With no FAT type, the hint 5000 plus the two reserved numbers gives the bound.
    EXPECT_EQ(g.cluster_bound, 5002u);
    EXPECT_EQ(g.bytes_per_cluster, 512u);
    // Clusters become single sectors counted from cluster 2 at offset 0, so cluster 3 is at 512.
    EXPECT_EQ(g.ClusterToOffset(3, false), 512u);
}

TEST(FatGeometry, AbsurdValues) {
    // Zero sectors per cluster: unusable, the open must fail.
    EXPECT_FALSE(Geometry({512, 0, 4, 2, 512, 40000, 200, 0, 0, 0, "FAT16", nullptr}).IsUsable());
    // Zero bytes per sector is refused just as zero sectors per cluster is.
    EXPECT_FALSE(Geometry({0, 4, 4, 2, 512, 40000, 200, 0, 0, 0, "FAT16", nullptr}).IsUsable());
    // Sectors too small for directory entries are not a FAT volume.
    EXPECT_EQ(Geometry({3, 1, 4, 2, 512, 40000, 200, 0, 0, 0, "FAT16", nullptr}).fat_type, 0);
    // A system area larger than the volume leaves no data clusters.
    const FatGeometry g = Geometry({512, 1, 60000, 2, 512, 100, 200, 0, 0, 0, "FAT12", nullptr});
    // 60,000 reserved sectors against a 100-sector volume leave only the two reserved cluster
    // numbers.
    EXPECT_EQ(g.cluster_bound, 2u);
}

TEST(FatGeometry, FatEntries) {
    const FatGeometry g12 = Geometry({512, 1, 1, 2, 224, 2880, 9, 0, 0, 0, "FAT12", nullptr});
    const uint8_t fat12[] = {0xF0, 0xFF, 0xFF, 0x03, 0x40, 0x00};
    // FAT12 entry 2 is at byte 3 (2 × 1.5): bytes 03 40 give 0x4003, and its low 12 bits are
    // 0x003.
    EXPECT_EQ(g12.FatEntry(ByteView(fat12, sizeof fat12), 2), 0x003u);
    // Entry 3 starts halfway through byte 4: bytes 40 00 give 0x0040, and shifting right by four
    // gives 0x004.
    EXPECT_EQ(g12.FatEntry(ByteView(fat12, sizeof fat12), 3), 0x004u);
    // Entry 4 would need bytes 6 and 7, beyond the six-byte view, and that read comes back as end
    // of chain.
    EXPECT_TRUE(g12.IsEndOfChain(g12.FatEntry(ByteView(fat12, sizeof fat12), 4)));  // outside

    const FatGeometry g32 = Geometry({512, 8, 32, 2, 0, 0, 0, 1000000, 1000, 2, nullptr, "FAT32"});
    EXPECT_TRUE(g32.IsEndOfChain(0xF0000005));  // top bits set count as end of chain
    EXPECT_TRUE(g32.IsEndOfChain(0x0FFFFFF8));
    EXPECT_FALSE(g32.IsEndOfChain(0x0FFFFFF7));
    EXPECT_TRUE(g12.IsEndOfChain(0xFF8));
    EXPECT_FALSE(g12.IsEndOfChain(0xFF7));
}

// The FAT copy holds what the boot sector sizes, cut to the entries of the
// clusters below the bound and below the end-of-chain values.
TEST(FatGeometry, FatCopySizeIsBoundedByTheClusters) {
    struct Case {
        const char* what;
        BootFields boot;
        uint64_t bytes;
    };
    // Each expected size is the smaller of the FAT as sized in the boot sector and the entries the
    // clusters need, capped below the end-of-chain values. FAT32 entries take 4 bytes, FAT16
    // entries 2, and FAT12 entries one and a half.
    const Case cases[] = {
        {"FAT32 shorter than its clusters need", {512, 8, 32, 2, 0, 0, 0, 1000000, 500, 2, nullptr, "FAT32"},
         500 * 512},
        {"FAT32 as formatted: its 124,748 clusters",
         {512, 8, 32, 2, 0, 0, 0, 1000000, 1000, 2, nullptr, "FAT32"}, 4 * 124748},
        {"FAT32 whose FAT eats most of the volume",
         {512, 8, 32, 2, 0, 0, 0, 1000000, 100000, 2, nullptr, "FAT32"},
         4 * uint64_t(1000000 / 8 - (32 + 200000) / 8 + 2)},
        {"FAT32 of 4G sectors: at most 1 GiB",
         {4096, 1, 32, 1, 0, 0, 0, 0xFFFFFFFF, 0x01000000, 2, nullptr, "FAT32"},
         4 * uint64_t(0x0FFFFFF8)},
        {"FAT16 with 65,535 sectors per FAT",
         {4096, 1, 1, 1, 512, 0, 0xFFFF, 0xFFFFFFFF, 0, 0, "FAT16", nullptr}, 2 * 0xFFF8},
        {"FAT12 with 65,535 sectors per FAT",
         {4096, 1, 1, 1, 512, 0, 0xFFFF, 0xFFFFFFFF, 0, 0, "FAT12", nullptr}, 0xFF8 + 0xFF8 / 2 + 1},
        {"not a FAT", {512, 8, 32, 2, 0, 0, 0, 1000000, 1000, 2, nullptr, nullptr}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Geometry(c.boot).FatCopySize(), c.bytes);
    }
}

TEST(FatGeometry, SectorsPerClusterIsAPowerOfTwo) {
    for (uint8_t spc : {1, 2, 4, 8, 16, 32, 64, 128}) {
        EXPECT_EQ(Geometry({512, spc, 32, 2, 0, 0, 0, 1000000, 1000, 2, nullptr, "FAT32"}).fat_type, 32)
            << int(spc);
    }
    // Any other count is damage: not taken for a FAT boot sector.
    for (uint8_t spc : {3, 6, 100, 255}) {
        // A sector count per cluster that is not a power of two makes the parser reject the sector
        // as FAT, even with valid type text.
        EXPECT_EQ(Geometry({512, spc, 32, 2, 0, 0, 0, 1000000, 1000, 2, nullptr, "FAT32"}).fat_type, 0)
            << int(spc);
    }
}
