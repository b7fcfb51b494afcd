// SPDX-License-Identifier: GPL-3.0-or-later
// The opener table: which file system opens a volume whose first sector
// more than one probe recognises, and what a volume none opens answers.
#include <gtest/gtest.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "fat_image_builder.h"
#include "filesystems/file_system_table.h"
#include "kolvex.h"
#include "ntfs_volume_builder.h"
#include "platform/last_error.h"

using namespace kolvex;
using namespace kolvex::ntfs_test;
using namespace kolvex::test;

namespace {

using Names = std::vector<std::string_view>;

TEST(FileSystemTable, BothProbesMatchingAreReportedAndTheRuleChooses) {
    // An NTFS boot sector over a FAT32 one's type text: NTFS names itself.
    Bytes ntfs = VolumeBuilder(512, 2048, 64).Build();
    std::memcpy(ntfs.data() + 0x52, "FAT32", 5);
    ProbeReport over_fat;
    auto opened = OpenFileSystem(MemoryVolume(ntfs), KOLVEX_MODE_ALL, &over_fat);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->GetUndeleterKind(), UndeleterKind::Ntfs);
    EXPECT_EQ(over_fat.matched, (Names{"NTFS", "FAT"}));
    EXPECT_EQ(over_fat.opened, "NTFS");

    // A FAT volume whose OEM name says NTFS: NTFS cannot open it, FAT can.
    FatImage fat(16, 8192);
    fat.AddRoot(DirEntry(std::string("\xE5") + "BC     TXT", 0x20, 5, 100));
    std::memcpy(fat.bytes().data() + 3, "NTFS    ", 8);
    ProbeReport named_ntfs;
    opened = OpenFileSystem(MemoryVolume(fat.bytes()), KOLVEX_MODE_ALL, &named_ntfs);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->GetUndeleterKind(), UndeleterKind::Fat);
    EXPECT_EQ(opened->GetFoundFilesCount(), 1);
    EXPECT_EQ(named_ntfs.matched, (Names{"NTFS", "FAT"}));
    EXPECT_EQ(named_ntfs.opened, "FAT");
}

TEST(FileSystemTable, AVolumeNoneOpensAnswersAsFatDoes) {
    struct Case {
        const char* what;
        Bytes volume;
        Names matched;
        uint32_t error;
    };
    Bytes ntfs_name_only(64 * 1024, 0);
    std::memcpy(ntfs_name_only.data() + 3, "NTFS    ", 8);
    Bytes fat_no_sectors(64 * 1024, 0);
    std::memcpy(fat_no_sectors.data() + 0x36, "FAT16", 5);  // 0 bytes per sector
    const Case cases[] = {
        {"zeros", Bytes(64 * 1024, 0), {}, KOLVEX_ERROR_INVALID_PARAMETER},
        {"NTFS by name only", ntfs_name_only, {"NTFS"}, KOLVEX_ERROR_INVALID_PARAMETER},
        {"FAT without geometry", fat_no_sectors, {"FAT"}, KOLVEX_ERROR_INVALID_PARAMETER},
        {"shorter than a sector", Bytes(100, 0), {}, KOLVEX_ERROR_READ_FAULT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeReport report;
        SetLastError(0);
        EXPECT_FALSE(OpenFileSystem(MemoryVolume(c.volume), KOLVEX_MODE_ALL, &report));
        EXPECT_EQ(report.matched, c.matched);
        EXPECT_TRUE(report.opened.empty());
        EXPECT_EQ(GetLastError(), c.error);
    }
}

}  // namespace
