// SPDX-License-Identifier: GPL-3.0-or-later
// Crafted boot sectors and records against every size the engine takes from
// a volume: each gives an error or a bounded result, never a huge
// allocation. In the sanitizer build the table runs a second time in a child
// process whose allocations are capped at 64 MiB.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fat/fat_undeleter.h"
#include "fat/geometry.h"
#include "fat_image_builder.h"
#include "ntfs/ntfs_undeleter.h"
#include "ntfs_volume_builder.h"
#include "platform/last_error.h"
#include "platform/text.h"
#include "test_support.h"

using namespace kolvex;
using namespace kolvex::ntfs_test;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

constexpr uint64_t kGiB = uint64_t(1) << 30;

enum class Kind {
    FatOpen,      // limit: largest FAT copy allowed
    NtfsOpen,     // limit: the cluster size the drive must take
    NtfsRestore,  // limit: most bytes the restored file may hold
};

struct Row {
    const char* what;
    Kind kind;
    Bytes volume;
    uint64_t sparse_size = 0;    // the volume grown (sparse) to this size
    uint32_t error = 0;          // expected last error; 0: success
    uint64_t limit = 0;
    uint8_t state = KOLVEX_STATE_UNKNOWN_FOUND;  // NtfsRestore: the listed state
    bool small_address_space = false;  // run where a large mapping must fail
};

// A 4 MiB FAT32 volume whose boot sector the row then damages.
Bytes Fat32(const std::function<void(Bytes&)>& damage) {
    test::FatImage image(32, 8192);
    Bytes bytes = image.bytes();
    damage(bytes);
    return bytes;
}

// An NTFS volume with one deleted file (record 30) made of a data attribute.
Bytes NtfsWithFile(const Bytes& data_attribute, uint32_t cluster_size = 512,
                   uint64_t clusters = 2048, uint32_t records = 40) {
    VolumeBuilder b(cluster_size, clusters, records);
    b.SetRecord(30, RecordBuilder(1024, false).File(u"crafted.bin", 5).Add(data_attribute).Build());
    return b.Build();
}

// A small NTFS volume whose boot sector fields the row then sets.
Bytes NtfsBoot(uint16_t bytes_per_sector, uint8_t sectors_per_cluster, int8_t per_record = -10) {
    VolumeBuilder b(512, 2048, 40);
    b.SetRecord(30, RecordBuilder(1024, false).File(u"a.txt", 5).Add(ResidentAttribute(0x80, Text("a"))).Build());
    Bytes v = b.Build();
    Put16(v, 0x0B, bytes_per_sector);
    v[0x0D] = sectors_per_cluster;
    v[0x40] = uint8_t(per_record);
    return v;
}

// A volume with clusters of 64 KiB or more: the sectors-per-cluster byte is
// written as given, the file's data lies in the first cluster after the MFT.
Bytes NtfsLargeClusters(uint32_t cluster_size, uint8_t sectors_per_cluster) {
    VolumeBuilder b(cluster_size, 20, 32);
    const uint64_t at = b.first_free_cluster();
    b.WriteClusters(at, Bytes(3000, 'L'));
    b.SetRecord(30, RecordBuilder(1024, false)
                            .File(u"large.bin", 5)
                            .Add(NonResidentAttribute(0x80, EncodeRuns({{1, int64_t(at)}}), 3000,
                                                      cluster_size))
                            .Build());
    Bytes v = b.Build();
    v[0x0D] = sectors_per_cluster;
    return v;
}

std::vector<Row> Rows() {
    std::vector<Row> rows;
    // --- FAT ------------------------------------------------------------
    // 128 GiB of FAT over the whole FAT32 cluster range: cut to the entries
    // below the cluster bound, which a 4 MiB volume cannot hold.
    rows.push_back({"FAT larger than 1 GiB", Kind::FatOpen, Fat32([](Bytes& b) {
                        Put32(b, 0x24, 0x10000000);
                        Put32(b, 0x20, 0xFFFFFFFF);
                    }), 0, KOLVEX_ERROR_READ_FAULT, 0});
    // Sectors per FAT of a terabyte, but two clusters: eight bytes of FAT.
    rows.push_back({"FAT sized by its clusters", Kind::FatOpen, Fat32([](Bytes& b) {
                        Put32(b, 0x24, 0x7FFFFFFF);
                    }), 0, 0, 8});
    rows.push_back({"sectors per cluster 3", Kind::FatOpen, Fat32([](Bytes& b) { b[0x0D] = 3; }),
                    0, KOLVEX_ERROR_INVALID_PARAMETER, 0});
    rows.push_back({"sectors per cluster 0", Kind::FatOpen, Fat32([](Bytes& b) { b[0x0D] = 0; }),
                    0, KOLVEX_ERROR_INVALID_PARAMETER, 0});
    rows.push_back({"FAT bytes per sector 8192", Kind::FatOpen,
                    Fat32([](Bytes& b) { Put16(b, 0x0B, 8192); }), 0,
                    KOLVEX_ERROR_INVALID_PARAMETER, 0});
    // 512 MiB of FAT on a volume that holds it, where no 512 MiB mapping
    // can be had: the FAT is read through its page cache, so the open and
    // the walk of its whole table need no more memory than a small volume.
    {
        Row r{"FAT of 512 MiB in a small address space", Kind::FatOpen, Fat32([](Bytes& b) {
                  Put32(b, 0x24, 0x00100000);
                  Put32(b, 0x20, 0x0A000000);
              }), 600ull << 20, 0, 0};
        r.small_address_space = true;
        rows.push_back(std::move(r));
    }

    // --- NTFS boot sector -----------------------------------------------
    rows.push_back({"record of 128 KiB", Kind::NtfsOpen, NtfsBoot(512, 1, -17), 0,
                    KOLVEX_ERROR_INVALID_PARAMETER, 0});
    rows.push_back({"record of three clusters", Kind::NtfsOpen, NtfsBoot(512, 1, 3), 0,
                    KOLVEX_ERROR_INVALID_PARAMETER, 0});
    rows.push_back({"record of 2^31 bytes", Kind::NtfsOpen, NtfsBoot(512, 1, -31), 0,
                    KOLVEX_ERROR_INVALID_PARAMETER, 0});
    rows.push_back({"NTFS bytes per sector 1000", Kind::NtfsOpen, NtfsBoot(1000, 1), 0,
                    KOLVEX_ERROR_INVALID_PARAMETER, 0});
    rows.push_back({"NTFS bytes per sector 64", Kind::NtfsOpen, NtfsBoot(64, 8), 0,
                    KOLVEX_ERROR_INVALID_PARAMETER, 0});
    rows.push_back({"NTFS sectors per cluster 3", Kind::NtfsOpen, NtfsBoot(512, 3), 0,
                    KOLVEX_ERROR_INVALID_PARAMETER, 0});
    rows.push_back({"NTFS sectors per cluster 0", Kind::NtfsOpen, NtfsBoot(512, 0), 0,
                    KOLVEX_ERROR_INVALID_PARAMETER, 0});
    // 0xE0 is 2^32 sectors; 0xF4 with 4 KiB sectors is 16 MiB clusters.
    rows.push_back({"sectors per cluster 0xE0", Kind::NtfsOpen, NtfsBoot(512, 0xE0), 0,
                    KOLVEX_ERROR_INVALID_PARAMETER, 0});
    rows.push_back({"clusters of 16 MiB", Kind::NtfsOpen, NtfsBoot(4096, 0xF4), 0,
                    KOLVEX_ERROR_INVALID_PARAMETER, 0});
    rows.push_back({"sectors per cluster 0x80", Kind::NtfsOpen, NtfsLargeClusters(64 << 10, 0x80),
                    0, 0, 64 << 10});
    rows.push_back({"sectors per cluster 0xF8", Kind::NtfsOpen, NtfsLargeClusters(128 << 10, 0xF8),
                    0, 0, 128 << 10});

    // --- NTFS data sizes ------------------------------------------------
    VolumeBuilder layout;
    const int64_t free_cluster = int64_t(layout.first_free_cluster());
    rows.push_back({"real size within the allocation", Kind::NtfsRestore,
                    NtfsWithFile(NonResidentAttribute(0x80, EncodeRuns({{2, free_cluster}}), 1000, 1024)),
                    0, 0, 1000, KOLVEX_STATE_UNKNOWN_FOUND});
    rows.push_back({"real size of 1 TiB, 1 KiB allocated", Kind::NtfsRestore,
                    NtfsWithFile(NonResidentAttribute(0x80, EncodeRuns({{2, free_cluster}}),
                                                      uint64_t(1) << 40, 1024)),
                    0, KOLVEX_ERROR_FILE_CORRUPT, 1024, KOLVEX_STATE_NOT_RECOVERABLE});
    // Allocated as claimed, but sparse and larger than the whole volume.
    rows.push_back({"sparse file of 1 TiB", Kind::NtfsRestore,
                    NtfsWithFile(NonResidentAttribute(0x80, EncodeRuns({{uint64_t(1) << 31, -1}}),
                                                      uint64_t(1) << 40, uint64_t(1) << 40)),
                    0, KOLVEX_ERROR_FILE_CORRUPT, 0, KOLVEX_STATE_NOT_RECOVERABLE});
    rows.push_back({"runs past the volume's end", Kind::NtfsRestore,
                    NtfsWithFile(NonResidentAttribute(0x80, EncodeRuns({{4, 2046}}), 2048, 2048)),
                    0, KOLVEX_ERROR_READ_FAULT, 2048, KOLVEX_STATE_NOT_RECOVERABLE});
    return rows;
}

FileHandle Volume(const Row& row) {
    FileHandle h = MemoryVolume(row.volume);
    if (h.valid() && row.sparse_size > row.volume.size() &&
        ftruncate(h.fd(), off_t(row.sparse_size)) != 0)
        h.close();
    return h;
}

// The process may map little more than it already has.
void CapAddressSpace() {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t now = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE));
    const rlimit cap{now + (128 << 20), now + (128 << 20)};
    setrlimit(RLIMIT_AS, &cap);
}

void RunRow(const Row& row) {
    switch (row.kind) {
    case Kind::FatOpen: {
        auto open = [&row](uint32_t& error, uint64_t& fat_copy) {
            CKolvex fat(KOLVEX_MODE_ALL);
            SetLastError(0);
            const bool ok = fat.OpenHandle(Volume(row));
            error = GetLastError();
            fat_copy = fat.fat_copy_size();
            return ok;
        };
        if (row.small_address_space) {
            EXPECT_TRUE(test::FinishesWithin(std::chrono::seconds(60), [&] {
                CapAddressSpace();
                uint32_t error = 0;
                uint64_t fat_copy = 0;
                return open(error, fat_copy) == (row.error == 0) && error == row.error;
            })) << "the open must end with error " << row.error;
            break;
        }
        uint32_t error = 0;
        uint64_t fat_copy = 0;
        const bool ok = open(error, fat_copy);
        EXPECT_EQ(ok, row.error == 0);
        if (row.error) {
            EXPECT_EQ(error, row.error);
        }
        EXPECT_LE(fat_copy, row.error ? 0 : row.limit);
        // Whatever the sectors-per-FAT field says, the copy never passes
        // the entries of the FAT32 cluster range.
        const FatGeometry g = FatGeometry::FromBootSector(ByteView(row.volume.data(), 512), 0);
        EXPECT_LE(g.FatCopySize(), kGiB);
        break;
    }
    case Kind::NtfsOpen: {
        NtfsUndelete u;
        SetLastError(0);
        const bool ok = u.OpenHandle(Volume(row));
        EXPECT_EQ(ok, row.error == 0);
        if (row.error) {
            EXPECT_EQ(GetLastError(), row.error);
            break;
        }
        EXPECT_EQ(u.drive().cluster_size(), row.limit);
        ASSERT_EQ(u.GetFoundFilesCount(), 1);
        test::TempDir dir;
        ASSERT_TRUE(u.RestoreErasedFile(0, Utf8ToUtf16(dir / "out").c_str()));
        EXPECT_EQ(test::ReadFile(dir / "out"), std::string(3000, 'L'));
        break;
    }
    case Kind::NtfsRestore: {
        NtfsUndelete u;
        ASSERT_TRUE(u.OpenHandle(Volume(row)));
        ASSERT_EQ(u.GetFoundFilesCount(), 1);
        FoundFileInfo info{};
        info.struct_size = KOLVEX_FOUND_FILE_INFO_SIZE;
        info.request = KOLVEX_INFO_STATE;
        ASSERT_EQ(u.GetFileInfo(0, &info), KOLVEX_INFO_STATE);
        EXPECT_EQ(info.state, row.state);
        test::TempDir dir;
        const std::string out = dir / "out";
        SetLastError(0);
        EXPECT_EQ(u.RestoreErasedFile(0, Utf8ToUtf16(out).c_str()), row.error == 0);
        EXPECT_EQ(GetLastError(), row.error);
        struct stat st {};
        ASSERT_EQ(stat(out.c_str(), &st), 0);
        EXPECT_LE(uint64_t(st.st_size), row.limit);
        // Sparse or not, no more than that was given to the file.
        EXPECT_LE(uint64_t(st.st_blocks) * 512, row.limit + 4096);
        break;
    }
    }
}

TEST(Bounds, CraftedSizesGiveErrorsOrBoundedResults) {
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.what);
        RunRow(row);
    }
}

// A huge allocation does not fail in a process that may commit memory
// lazily; with the allocator capped, any attempt kills the child.
TEST(Bounds, TableUnderCappedAllocations) {
    if (!kAddressSanitizer) GTEST_SKIP() << "needs the AddressSanitizer build";
    if (std::getenv("KOLVEX_CAPPED_ALLOCATIONS")) GTEST_SKIP() << "already the capped run";
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    const char* inherited = std::getenv("ASAN_OPTIONS");
    std::string options = inherited && *inherited ? std::string(inherited) + ":" : std::string();
    options += "max_allocation_size_mb=64:allocator_may_return_null=1";
    const std::string command = "KOLVEX_CAPPED_ALLOCATIONS=1 ASAN_OPTIONS=" + test::ShellQuote(options) +
                                " " + test::ShellQuote(self) +
                                " --gtest_filter=Bounds.CraftedSizesGiveErrorsOrBoundedResults >&2";
    EXPECT_TRUE(test::RunShell(command));
}

}  // namespace
