// SPDX-License-Identifier: GPL-3.0-or-later
// exFAT volumes: the deleted-file walk and restore on an image made with
// mkfs.exfat and exfat-fuse (tools/make-exfat-fixtures), checked against its
// manifest (which The Sleuth Kit's icat agrees with), and crafted damage.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "crafted_volumes.h"
#include "exfat/exfat_undeleter.h"
#include "kolvex.h"
#include "test_support.h"

namespace {

using namespace kolvex;
using namespace kolvex::test;
namespace fs = std::filesystem;

class ExFatImage : public ::testing::Test {
protected:
    void SetUp() override {
        image_ = dir_ / "exfat-basic.img";
        const std::string gz = SourceDir() + "/tests/fixtures/exfat/exfat-basic.img.gz";
        ASSERT_TRUE(RunShell("gzip -dc " + ShellQuote(gz) + " > " + ShellQuote(image_)));
        manifest_ = ReadTsv(SourceDir() + "/tests/fixtures/exfat/exfat-basic.tsv");
        ASSERT_EQ(manifest_.size(), 7u);
    }
    // "dir\name" of every record.
    static std::vector<std::string> Paths(KolvexHandle h) {
        std::vector<std::string> out;
        for (int32_t i = 0; i < GetFoundFilesCount(h); ++i) {
            FoundFileInfo info{};
            info.struct_size = KOLVEX_FOUND_FILE_INFO_SIZE;
            info.request = KOLVEX_INFO_NAMES;
            GetFileInfo(h, uint32_t(i), &info);
            out.push_back(ToUtf8(U16(info.path_wide) + u"\\" + U16(info.long_name)));
        }
        return out;
    }
    TempDir dir_;
    std::string image_;
    std::vector<TsvRow> manifest_;
};

// Deleted files in the root, in a live folder and in a deleted folder, a
// fragmented and a contiguous one, Cyrillic and long names: each listed once
// by its full name, intact, restored byte for byte with its time.
TEST_F(ExFatImage, ListsAndRestoresEveryDeletedFile) {
    const std::string before = FileMd5(image_);
    KolvexHandle h = FindErasedFiles(ToU16(image_).c_str(), KOLVEX_MODE_ALL);
    ASSERT_NE(h, nullptr) << KolvexGetLastError();
    const std::vector<std::string> paths = Paths(h);
    EXPECT_EQ(paths.size(), manifest_.size());
    for (const TsvRow& row : manifest_) {
        SCOPED_TRACE(row.at("path") + " (" + row.at("shows") + ")");
        const auto hit = std::find(paths.begin(), paths.end(), row.at("path"));
        ASSERT_NE(hit, paths.end());
        const uint32_t index = uint32_t(hit - paths.begin());
        FoundFileInfo info{};
        info.struct_size = KOLVEX_FOUND_FILE_INFO_SIZE;
        info.request = KOLVEX_INFO_ALL;
        EXPECT_NE(GetFileInfo(h, index, &info) & KOLVEX_INFO_STATE, 0);
        // The fragmented file's chain is cleared: its clusters are a guess.
        EXPECT_EQ(info.state, row.at("shows") == "fragmented" ? KOLVEX_STATE_PARTIAL : KOLVEX_STATE_INTACT);
        EXPECT_EQ(uint64_t(info.size_high) << 32 | info.size_low, std::stoull(row.at("size")));
        const std::string target = dir_ / ("r" + std::to_string(index));
        // A guess is written out but not called whole: the caller keeps it
        // as a partial result.
        if (row.at("shows") == "fragmented") {
            EXPECT_FALSE(RestoreErasedFile(h, index, ToU16(target).c_str()));
            EXPECT_EQ(KolvexGetLastError(), uint32_t(KOLVEX_ERROR_FILE_CORRUPT));
            EXPECT_EQ(FileMd5(target), row.at("md5"));
            continue;
        }
        ASSERT_TRUE(RestoreErasedFile(h, index, ToU16(target).c_str()));
        EXPECT_EQ(FileMd5(target), row.at("md5"));
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, 1623752430) << "2021-06-15 10:20:30 UTC";
    }
    CloseErasedFiles(h);
    EXPECT_EQ(FileMd5(image_), before);
}

// Without the deleted-folder flag the deleted folder's files are not
// listed; the full scan still reads the volume.
TEST_F(ExFatImage, ModeFlagsAndFullScan) {
    KolvexHandle h = FindErasedFiles(ToU16(image_).c_str(), KOLVEX_RECURSE_LIVE_DIRS | KOLVEX_TRACK_CLUSTERS);
    ASSERT_NE(h, nullptr);
    for (const std::string& p : Paths(h)) EXPECT_EQ(p.find("Старое"), std::string::npos) << p;
    EXPECT_EQ(GetFoundFilesCount(h), 5);
    CloseErasedFiles(h);
    KolvexHandle scan = FindErasedFilesScan(ToU16(image_).c_str(), nullptr, 0, 1 << 20);
    EXPECT_NE(scan, nullptr);
    CloseErasedFiles(scan);
}

// Finds the entry set whose name starts with the given UTF-16 text; returns
// its byte offset in the image.
size_t FindSet(const std::string& bytes, std::u16string_view name) {
    const std::string needle(reinterpret_cast<const char*>(name.data()), name.size() * 2);
    const size_t at = bytes.find(needle);
    return at == std::string::npos ? at : (at / 32 - 2) * 32;  // the file entry is two before
}

// A set whose checksum does not match is listed, but as doubtful (state 3),
// not as an intact file; a set cut short by a foreign entry is left out.
TEST_F(ExFatImage, DamagedSets) {
    std::string bytes = ReadFile(image_);
    const size_t root_set = FindSet(bytes, u"удалённый");
    const size_t long_set = FindSet(bytes, u"очень");
    ASSERT_NE(root_set, std::string::npos);
    ASSERT_NE(long_set, std::string::npos);
    bytes[root_set + 64 + 2] ^= 0x01;         // a letter of the name
    bytes[long_set + 64] = char(0x85);        // a live file entry inside the set
    std::ofstream(image_, std::ios::binary | std::ios::trunc) << bytes;

    ExFatUndelete u(KOLVEX_MODE_ALL);
    ASSERT_TRUE(u.Open(image_));
    int doubtful = 0;
    for (uint32_t i = 0; i < u.files().size(); ++i) {
        const std::string name = ToUtf8(u.files()[i].long_name);
        EXPECT_EQ(name.find("очень"), std::string::npos);
        if (!u.extras()[i].checksum_ok) {
            ++doubtful;
            EXPECT_EQ(u.ComputeState(i), KOLVEX_STATE_PARTIAL) << name;
        }
    }
    EXPECT_EQ(doubtful, 1);
    EXPECT_EQ(u.files().size(), manifest_.size() - 1);
}

// A length beyond the whole cluster heap, with nothing of it valid, would
// restore as that many zeros: the file is listed as lost and not restored.
TEST_F(ExFatImage, LengthBeyondTheHeapIsNotRestored) {
    std::string bytes = ReadFile(image_);
    const size_t set = FindSet(bytes, u"удалённый");
    ASSERT_NE(set, std::string::npos);
    const size_t stream = set + 32;
    for (int i = 0; i < 8; ++i) {
        bytes[stream + 8 + i] = 0;                              // valid length 0
        bytes[stream + 24 + i] = char(i == 5 ? 0x01 : 0x00);   // length 2^40
    }
    const size_t entries = size_t(uint8_t(bytes[set + 1])) + 1;
    const uint16_t sum = ExFatSetChecksum(ByteView(reinterpret_cast<const uint8_t*>(bytes.data()) + set, entries * 32));
    bytes[set + 2] = char(sum & 0xFF);
    bytes[set + 3] = char(sum >> 8);
    std::ofstream(image_, std::ios::binary | std::ios::trunc) << bytes;

    ExFatUndelete u(KOLVEX_MODE_ALL);
    ASSERT_TRUE(u.Open(image_));
    int found = 0;
    for (uint32_t i = 0; i < u.files().size(); ++i) {
        if (u.files()[i].size != (uint64_t(1) << 40)) continue;
        ++found;
        EXPECT_TRUE(u.extras()[i].checksum_ok);
        EXPECT_EQ(u.ComputeState(i), KOLVEX_STATE_NOT_RECOVERABLE);
        const std::string target = dir_ / "huge.bin";
        EXPECT_FALSE(u.RestoreErasedFile(i, ToU16(target).c_str()));
        struct stat st{};
        EXPECT_TRUE(::stat(target.c_str(), &st) != 0 || st.st_size == 0);
    }
    EXPECT_EQ(found, 1);
}

// Bytes past the valid data length were never written: the file is listed
// as partial and its restore fails as damaged instead of ending in zeros.
TEST_F(ExFatImage, PastTheValidLengthIsDamage) {
    std::string bytes = ReadFile(image_);
    const size_t set = FindSet(bytes, u"удалённый");
    ASSERT_NE(set, std::string::npos);
    const size_t stream = set + 32;
    uint64_t length = 0;
    for (int i = 7; i >= 0; --i) length = length << 8 | uint8_t(bytes[stream + 24 + i]);
    ASSERT_GT(length, 4096u);
    for (int i = 0; i < 8; ++i) bytes[stream + 8 + i] = char(i == 1 ? 0x10 : 0x00);  // valid: 4 KiB
    const size_t entries = size_t(uint8_t(bytes[set + 1])) + 1;
    const uint16_t sum = ExFatSetChecksum(ByteView(reinterpret_cast<const uint8_t*>(bytes.data()) + set, entries * 32));
    bytes[set + 2] = char(sum & 0xFF);
    bytes[set + 3] = char(sum >> 8);
    std::ofstream(image_, std::ios::binary | std::ios::trunc) << bytes;

    ExFatUndelete u(KOLVEX_MODE_ALL);
    ASSERT_TRUE(u.Open(image_));
    int found = 0;
    for (uint32_t i = 0; i < u.files().size(); ++i) {
        if (u.extras()[i].valid_length != 4096) continue;
        ++found;
        EXPECT_EQ(u.ComputeState(i), KOLVEX_STATE_PARTIAL);
        const std::string target = dir_ / "cut.txt";
        EXPECT_FALSE(u.RestoreErasedFile(i, ToU16(target).c_str()));
        EXPECT_EQ(KolvexGetLastError(), uint32_t(KOLVEX_ERROR_FILE_CORRUPT));
        struct stat st{};
        EXPECT_TRUE(::stat(target.c_str(), &st) != 0 || uint64_t(st.st_size) <= 4096);
    }
    EXPECT_EQ(found, 1);
}

// 3,000 deleted files each claiming the whole 4 GB heap, half of them
// contiguous, half with a cleared chain: all are listed. Without a bitmap
// nothing is known to be in use and each is intact as far as anyone can
// tell; with a bitmap marking the whole heap in use none is.
TEST(ExFatHeapClaims, EveryClaimListedAndNoneIntactOverUsedClusters) {
    constexpr uint32_t kFiles = 3000;
    for (const bool bitmap : {false, true}) {
        SCOPED_TRACE(bitmap ? "bitmap" : "no bitmap");
        ExFatUndelete u(KOLVEX_MODE_ALL);
        ASSERT_TRUE(u.OpenHandle(crafted::ExFatHeapClaims(kFiles, 4ull << 30, bitmap).Memory()));
        ASSERT_EQ(u.files().size(), kFiles);
        int counts[5] = {};
        for (uint32_t i = 0; i < kFiles; ++i) {
            EXPECT_GT(u.files()[i].size, 4000ull << 20);
            const uint8_t state = u.ComputeState(i);
            ASSERT_LE(state, 4);
            ++counts[state];
        }
        if (bitmap) {
            EXPECT_EQ(counts[KOLVEX_STATE_INTACT], 0);
            // The contiguous ones start in used clusters; the others find no
            // free clusters to take.
            EXPECT_EQ(counts[KOLVEX_STATE_PARTIAL], int(kFiles / 2));
            EXPECT_EQ(counts[KOLVEX_STATE_NOT_RECOVERABLE], int(kFiles / 2));
        } else {
            EXPECT_EQ(counts[KOLVEX_STATE_INTACT], int(kFiles));
        }
    }
}

// Looking for the first in-use cluster a word at a time finds what looking
// one by one finds, at the ends of words and of the heap too.
TEST(ExFatHeapClaims, WordLookMatchesClusterLook) {
    const crafted::SparseImage image = crafted::ExFatHeapClaims(4, 8ull << 20, true);
    FileHandle handle = image.Memory();
    uint64_t bytes = 0;
    uint32_t sector = 0;
    ASSERT_TRUE(handle.QueryGeometry(bytes, sector));
    uint8_t boot[512];
    ASSERT_EQ(handle.ReadAt(0, boot, sizeof boot), 512);
    const auto g = ExFatGeometry::FromBootSector(ByteView(boot, sizeof boot), bytes);
    ASSERT_TRUE(g);
    ExFatVolume volume(&handle, *g, bytes);
    volume.SetBitmap(g->root_cluster, (g->cluster_count + 7) / 8);  // the root's entries as bits
    std::mt19937 random(7);
    for (int k = 0; k < 200; ++k) {
        const uint32_t first = 2 + uint32_t(random() % (g->cluster_count + 10));
        const uint32_t count = uint32_t(random() % 700);
        uint64_t one_by_one = count;
        for (uint64_t c = first; c < uint64_t(first) + count; ++c)
            if (volume.InUse(uint32_t(c))) {
                one_by_one = c - first;
                break;
            }
        EXPECT_EQ(volume.FirstInUse(first, count), one_by_one) << first << "+" << count;
    }
}

TEST(ExFatChecksum, InUseBitCountsAsSet) {
    uint8_t set[96] = {0x05, 2, 0, 0, 0x20};
    set[32] = 0x40;
    set[64] = 0x41;
    const uint16_t deleted = ExFatSetChecksum(ByteView(set, sizeof set));
    set[0] = 0x85, set[32] = 0xC0, set[64] = 0xC1;
    set[2] = 0x12, set[3] = 0x34;  // the checksum's own bytes do not count
    EXPECT_EQ(ExFatSetChecksum(ByteView(set, sizeof set)), deleted);
}

}  // namespace
