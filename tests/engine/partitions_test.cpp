// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-disk images with MBR and GPT tables: the partition reader on
// crafted tables, and the fast scan of images made with sfdisk, mkfs.fat,
// mtools and the NTFS fixture, every deleted file restored byte for byte.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fat/fat_undeleter.h"
#include "fullscan/full_scan.h"
#include "kolvex.h"
#include "platform/partition_table.h"
#include "test_support.h"

namespace {

using namespace kolvex;
using namespace kolvex::test;
namespace fs = std::filesystem;

// A disk image in memory, for tables no tool would write.
class MemoryDisk {
public:
    explicit MemoryDisk(size_t bytes) : bytes_(bytes, 0) {}
    void Put32(size_t at, uint32_t v) { std::memcpy(&bytes_[at], &v, 4); }
    void Put64(size_t at, uint64_t v) { std::memcpy(&bytes_[at], &v, 8); }
    void Signature(uint64_t lba) { bytes_[lba * 512 + 510] = 0x55, bytes_[lba * 512 + 511] = 0xAA; }
    // Slot 0..3 of the table in sector lba.
    void Entry(uint64_t lba, int slot, uint8_t type, uint32_t start, uint32_t count) {
        const size_t e = lba * 512 + 0x1BE + slot * 16;
        bytes_[e + 4] = type;
        Put32(e + 8, start);
        Put32(e + 12, count);
    }
    std::vector<uint8_t>& bytes() { return bytes_; }
    FileHandle Handle() const {
        int fd = ::memfd_create("disk", MFD_CLOEXEC);
        if (::write(fd, bytes_.data(), bytes_.size()) != ssize_t(bytes_.size())) return FileHandle();
        return FileHandle(fd);
    }

private:
    std::vector<uint8_t> bytes_;
};

struct Span {
    uint32_t number;
    uint64_t offset, length;
    bool clipped;
    bool operator==(const Span&) const = default;
};

std::vector<Span> Spans(const PartitionTable& t) {
    std::vector<Span> out;
    for (const PartitionEntry& e : t.entries) out.push_back({e.number, e.offset, e.length, e.clipped});
    return out;
}

TEST(PartitionTable, MbrEntriesAreCheckedAgainstTheDisk) {
    MemoryDisk disk(1024 * 512);
    disk.Signature(0);
    disk.Entry(0, 0, 0x0E, 64, 100);     // fits
    disk.Entry(0, 1, 0x0C, 900, 400);    // runs past the end: clipped
    disk.Entry(0, 2, 0x0C, 5000, 10);    // starts past the end: left out
    disk.Entry(0, 3, 0x0B, 100, 20);     // overlaps the first: left out
    EXPECT_EQ(Spans(ReadPartitionTable(disk.Handle())),
              (std::vector<Span>{{1, 64 * 512, 100 * 512, false}, {2, 900 * 512, 124 * 512, true}}));
}

TEST(PartitionTable, LogicalChainIsFollowedAndALoopEnds) {
    MemoryDisk disk(4096 * 512);
    disk.Signature(0);
    disk.Entry(0, 0, 0x0F, 1000, 3000);
    // EBR at 1000: logical at +10, next EBR at extended+1000; that one
    // links back to the first.
    disk.Signature(1000);
    disk.Entry(1000, 0, 0x0C, 10, 500);
    disk.Entry(1000, 1, 0x05, 1000, 600);
    disk.Signature(2000);
    disk.Entry(2000, 0, 0x0C, 10, 500);
    disk.Entry(2000, 1, 0x05, 0, 600);
    const PartitionTable t = ReadPartitionTable(disk.Handle());
    EXPECT_EQ(t.scheme, PartitionScheme::Mbr);
    EXPECT_EQ(Spans(t), (std::vector<Span>{{5, 1010 * 512, 500 * 512, false},
                                           {6, 2010 * 512, 500 * 512, false}}));
}

TEST(PartitionTable, NotATable) {
    MemoryDisk disk(64 * 512);
    EXPECT_EQ(ReadPartitionTable(disk.Handle()).scheme, PartitionScheme::None);  // no signature
    disk.Signature(0);
    EXPECT_EQ(ReadPartitionTable(disk.Handle()).scheme, PartitionScheme::None);  // no entry
    disk.Entry(0, 0, 0x0C, 1, 10);
    disk.bytes()[0x1BE] = 0x12;  // a status byte no table has: boot code, not a table
    EXPECT_EQ(ReadPartitionTable(disk.Handle()).scheme, PartitionScheme::None);
}

TEST(PartitionTable, GptWithABadPrimaryFallsBackToTheBackup) {
    MemoryDisk disk(2048 * 512);
    disk.Signature(0);
    disk.Entry(0, 0, 0xEE, 1, 2047);
    auto header = [&](uint64_t lba, uint64_t entries_lba) {
        const size_t h = lba * 512;
        std::memcpy(&disk.bytes()[h], "EFI PART", 8);
        disk.Put32(h + 12, 92);
        disk.Put64(h + 24, lba);
        disk.Put64(h + 40, 34);
        disk.Put64(h + 48, 2014);
        disk.Put64(h + 72, entries_lba);
        disk.Put32(h + 80, 4);
        disk.Put32(h + 84, 128);
        const size_t e = entries_lba * 512 + 128;  // slot 2
        disk.Put64(e, 0x1122334455667788ull);
        disk.Put64(e + 32, 100);
        disk.Put64(e + 40, 199);
        disk.Put32(h + 88, Crc32(&disk.bytes()[entries_lba * 512], 4 * 128));
        disk.Put32(h + 16, Crc32(&disk.bytes()[h], 92));
    };
    header(1, 2);
    header(2047, 2015);
    disk.bytes()[2 * 512 + 128 + 40] ^= 1;  // primary entries no longer match their CRC
    const PartitionTable t = ReadPartitionTable(disk.Handle());
    EXPECT_EQ(t.scheme, PartitionScheme::Gpt);
    EXPECT_EQ(Spans(t), (std::vector<Span>{{2, 100 * 512, 100 * 512, false}}));
}

struct Listed {
    uint32_t index;
    std::u16string path, name;
    uint64_t size;
};

class PartitionedImages : public ::testing::TestWithParam<const char*> {};

// Every deleted file of every partition is listed once under its partition's
// "\pN" segment and comes back byte for byte; the image is not changed.
TEST_P(PartitionedImages, ListsAndRestoresEveryPartition) {
    if (FixturesDir().empty()) GTEST_SKIP() << "KOLVEX_FIXTURES_DIR is not set";
    const std::string image = FixturesDir() + "/partitions/" + GetParam() + ".img";
    ASSERT_TRUE(fs::exists(image)) << image << " missing: run tools/make-partition-fixtures";
    const std::string before = FileMd5(image);
    const auto manifest = ReadTsv(fs::path(image).replace_extension(".tsv").string());
    ASSERT_FALSE(manifest.empty());

    KolvexHandle h = FindErasedFiles(ToU16(image).c_str(), KOLVEX_MODE_ALL);
    ASSERT_NE(h, nullptr) << "error " << KolvexGetLastError();
    std::vector<Listed> records;
    for (int32_t i = 0; i < GetFoundFilesCount(h); ++i) {
        FoundFileInfo info{};
        info.struct_size = KOLVEX_FOUND_FILE_INFO_SIZE;
        info.request = KOLVEX_INFO_NAMES;
        ASSERT_NE(GetFileInfo(h, uint32_t(i), &info), 0);
        records.push_back({uint32_t(i), U16(info.path_wide), U16(info.long_name),
                           uint64_t(info.size_high) << 32 | info.size_low});
    }
    TempDir out;
    for (const TsvRow& row : manifest) {
        SCOPED_TRACE(row.at("path"));
        const std::string& path = row.at("path");
        const size_t cut = path.rfind('\\');
        const std::u16string dir = ToU16("\\p" + row.at("partition") + path.substr(0, cut));
        const std::u16string name = ToU16(path.substr(cut + 1));
        const Listed* hit = nullptr;
        // A deleted 8.3 entry without a long name lost its first character.
        for (const Listed& r : records)
            if (r.path == dir && r.name.size() == name.size() &&
                r.name.substr(1) == name.substr(1))
                hit = &r;
        ASSERT_NE(hit, nullptr) << "not listed; records:\n" << [&] {
            std::string all;
            for (const Listed& r : records) all += "  " + ToUtf8(r.path) + " | " + ToUtf8(r.name) + "\n";
            return all;
        }();
        EXPECT_EQ(hit->size, std::stoull(row.at("size")));
        const std::string target = out / ("r" + std::to_string(hit->index));
        ASSERT_TRUE(RestoreErasedFile(h, hit->index, ToU16(target).c_str()));
        EXPECT_EQ(FileMd5(target), row.at("md5"));
    }
    CloseErasedFiles(h);
    EXPECT_EQ(FileMd5(image), before);
}

// The full scan of the whole image finds each FAT partition once, at its
// start: a FAT32 backup boot sector six sectors on is the same partition.
TEST_P(PartitionedImages, FullScanFindsEachFatPartitionOnce) {
    if (FixturesDir().empty()) GTEST_SKIP() << "KOLVEX_FIXTURES_DIR is not set";
    const std::string image = FixturesDir() + "/partitions/" + GetParam() + ".img";
    ASSERT_TRUE(fs::exists(image));
    FileHandle disk = FileHandle::OpenVolume(image);
    ASSERT_TRUE(disk.valid());
    std::vector<uint64_t> expected;
    for (const PartitionEntry& e : ReadPartitionTable(disk).entries) {
        char type[3] = {};
        if (disk.ReadAt(e.offset + 0x52, type, 3) == 3 && std::memcmp(type, "FAT", 3) == 0)
            expected.push_back(e.offset);
        else if (disk.ReadAt(e.offset + 0x36, type, 3) == 3 && std::memcmp(type, "FAT", 3) == 0)
            expected.push_back(e.offset);
    }
    ASSERT_FALSE(expected.empty());

    KolvexHandle h = FindErasedFilesScan(ToU16(image).c_str(), nullptr, 0, 1 << 20);
    ASSERT_NE(h, nullptr);
    const auto& scan = *reinterpret_cast<FullScan*>(h);
    std::vector<uint64_t> found;
    for (const FoundFile& f : scan.files())
        if (f.kind == kind::kPartition)
            found.push_back(scan.base() + scan.geometry().ClusterToOffset(f.first_cluster, false));
    EXPECT_EQ(found, expected);
    CloseErasedFiles(h);
}

// A FAT32 boot sector at sector 8 of a small unformatted volume, and what
// lies six sectors on: only its own backup is taken for the same volume.
TEST(BootSectorScan, BackupBootSectorIsNotASecondPartition) {
    const auto boot = [](uint32_t serial) {
        std::vector<uint8_t> s(512, 0);
        s[0] = 0xEB, s[1] = 0x58, s[2] = 0x90;
        s[0x0B] = 0x00, s[0x0C] = 0x02;  // 512 bytes per sector
        s[0x0D] = 8;                     // sectors per cluster
        s[0x0E] = 32;                    // reserved
        s[0x10] = 2;                     // FATs
        const uint32_t total = 4096, per_fat = 8, root = 2;
        std::memcpy(&s[0x20], &total, 4);
        std::memcpy(&s[0x24], &per_fat, 4);
        std::memcpy(&s[0x2C], &root, 4);
        s[0x32] = 6;  // backup boot sector
        std::memcpy(&s[0x43], &serial, 4);
        std::memcpy(&s[0x52], "FAT32   ", 8);
        s[510] = 0x55, s[511] = 0xAA;
        return s;
    };
    struct Case {
        const char* what;
        bool primary;
        int copy_at;            // sectors after the primary's place
        uint32_t copy_serial;
        std::vector<uint64_t> found;  // sector numbers of the records
    };
    const std::vector<Case> cases = {
        {"backup at its place", true, 6, 0x1234, {8}},
        {"damaged primary: the backup stands", false, 6, 0x1234, {14}},
        {"a copy elsewhere", true, 7, 0x1234, {8, 15}},
        {"another volume six sectors on", true, 6, 0x9999, {8, 14}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryDisk disk(1 << 20);
        if (c.primary) std::memcpy(&disk.bytes()[8 * 512], boot(0x1234).data(), 512);
        std::memcpy(&disk.bytes()[(8 + c.copy_at) * 512], boot(c.copy_serial).data(), 512);
        FullScan scan;
        ASSERT_TRUE(scan.ScanHandle(disk.Handle(), nullptr, 0, 1 << 16));
        std::vector<uint64_t> found;
        for (const FoundFile& f : scan.files())
            if (f.kind == kind::kPartition)
                found.push_back(scan.geometry().ClusterToOffset(f.first_cluster, false) / 512);
        EXPECT_EQ(found, c.found);
    }
}

// "IMAGE/pN" opens one partition as a volume of its own: its records carry
// no partition segment, the full scan reads it too, and a partition the
// table does not have is "file not found".
TEST(PartitionPaths, OnePartitionByItsNumber) {
    if (FixturesDir().empty()) GTEST_SKIP() << "KOLVEX_FIXTURES_DIR is not set";
    const std::string image = FixturesDir() + "/partitions/mbr-logical.img";
    ASSERT_TRUE(fs::exists(image));
    for (const char* part : {"/p1", "/p5"}) {
        KolvexHandle h = FindErasedFiles(ToU16(image + part).c_str(), KOLVEX_MODE_ALL);
        ASSERT_NE(h, nullptr) << part;
        ASSERT_EQ(GetFoundFilesCount(h), 3) << part;
        FoundFileInfo info{};
        info.struct_size = KOLVEX_FOUND_FILE_INFO_SIZE;
        info.request = KOLVEX_INFO_NAMES;
        ASSERT_NE(GetFileInfo(h, 0, &info), 0);
        EXPECT_EQ(U16(info.path_wide).rfind(u"\\p", 0), std::u16string::npos);
        CloseErasedFiles(h);
    }
    KolvexHandle scan = FindErasedFilesScan(ToU16(image + "/p5").c_str(), nullptr, 0, 1 << 20);
    EXPECT_NE(scan, nullptr);
    CloseErasedFiles(scan);
    for (const char* missing : {"/p2", "/p7", "/p0", "/px"}) {
        EXPECT_EQ(FindErasedFiles(ToU16(image + missing).c_str(), KOLVEX_MODE_ALL), nullptr);
        EXPECT_NE(KolvexGetLastError(), 0u) << missing;
    }
}

INSTANTIATE_TEST_SUITE_P(MadeBySfdisk, PartitionedImages,
                         ::testing::Values("mbr-two-fat", "mbr-logical", "gpt-fat-ntfs",
                                           "mbr-past-end"),
                         [](const auto& info) {
                             std::string n = info.param;
                             for (char& c : n) c = c == '-' ? '_' : c;
                             return n;
                         });

}  // namespace
