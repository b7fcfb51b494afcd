// SPDX-License-Identifier: GPL-3.0-or-later
// NTFS compressed and encrypted files: an image made through ntfs-3g with a
// compressed folder (tools/make-ntfs-compressed-fixtures; icat agrees with
// its manifest), restored byte for byte, plus damage patched into a copy.
// Also the LZNT1 decoder on hand-made units.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kolvex.h"
#include "ntfs/lznt1.h"
#include "test_support.h"

namespace {

using namespace kolvex;
using namespace kolvex::test;
namespace fs = std::filesystem;

uint32_t Le32(const std::string& b, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

class NtfsCompressed : public ::testing::Test {
protected:
    void SetUp() override {
        image_ = dir_ / "ntfs-compressed.img";
        const std::string gz = SourceDir() + "/tests/fixtures/ntfs/ntfs-compressed.img.gz";
        ASSERT_TRUE(RunShell("gzip -dc " + ShellQuote(gz) + " > " + ShellQuote(image_)));
        manifest_ = ReadTsv(SourceDir() + "/tests/fixtures/ntfs/ntfs-compressed.tsv");
        ASSERT_EQ(manifest_.size(), 3u);
    }
    // Where MFT record n starts (the MFT of a fresh small volume is one run).
    size_t RecordAt(const std::string& b, uint32_t n) const {
        const uint64_t cluster = uint64_t(uint8_t(b[0x0D])) * (uint8_t(b[0x0B]) | uint8_t(b[0x0C]) << 8);
        uint64_t mft = 0;
        std::memcpy(&mft, b.data() + 0x30, 8);
        return size_t(mft * cluster + uint64_t(n) * 1024);
    }
    // Offset of record n's first attribute of the type.
    size_t AttributeAt(const std::string& b, uint32_t n, uint32_t type) const {
        const size_t r = RecordAt(b, n);
        for (size_t a = r + (uint8_t(b[r + 0x14]) | uint8_t(b[r + 0x15]) << 8); a < r + 1024;) {
            if (Le32(b, a) == type) return a;
            if (Le32(b, a) == 0xFFFFFFFF || Le32(b, a + 4) == 0) break;
            a += Le32(b, a + 4);
        }
        return 0;
    }
    struct Listed {
        uint32_t index;
        uint8_t state;
    };
    // By name.
    std::map<std::string, Listed> List(KolvexHandle h) const {
        std::map<std::string, Listed> out;
        for (int32_t i = 0; i < GetFoundFilesCount(h); ++i) {
            FoundFileInfo info{};
            info.struct_size = KOLVEX_FOUND_FILE_INFO_SIZE;
            info.request = KOLVEX_INFO_NAMES | KOLVEX_INFO_STATE;
            GetFileInfo(h, uint32_t(i), &info);
            out[ToUtf8(U16(info.long_name))] = {uint32_t(i), info.state};
        }
        return out;
    }
    std::string Restore(KolvexHandle h, uint32_t index) const {
        const std::string target = dir_ / ("r" + std::to_string(index));
        if (!RestoreErasedFile(h, index, ToU16(target).c_str())) return "failed";
        return FileMd5(target);
    }
    TempDir dir_;
    std::string image_;
    std::vector<TsvRow> manifest_;
};

TEST_F(NtfsCompressed, RestoresDecompressedBytes) {
    KolvexHandle h = FindErasedFiles(ToU16(image_).c_str(), KOLVEX_MODE_ALL);
    ASSERT_NE(h, nullptr);
    const auto listed = List(h);
    for (const TsvRow& row : manifest_) {
        SCOPED_TRACE(row.at("name") + " (" + row.at("shows") + ")");
        ASSERT_TRUE(listed.count(row.at("name")));
        const Listed& l = listed.at(row.at("name"));
        EXPECT_EQ(l.state, KOLVEX_STATE_UNKNOWN_FOUND);
        EXPECT_EQ(Restore(h, l.index), row.at("md5"));
    }
    CloseErasedFiles(h);
}

// A unit whose compressed bytes are garbage makes the file's state say so
// (3), and the restore still writes the file, whole length; an encrypted
// file is listed with state 0 and refused with ERROR_FILE_ENCRYPTED.
TEST_F(NtfsCompressed, DamagedUnitsAndEncryption) {
    std::string b = ReadFile(image_);
    const size_t text_data = AttributeAt(b, 65, 0x80);
    const size_t mixed_data = AttributeAt(b, 66, 0x80);
    const size_t mixed_name = AttributeAt(b, 66, 0x30);
    ASSERT_NE(text_data, 0u);
    ASSERT_NE(mixed_data, 0u);
    ASSERT_NE(mixed_name, 0u);
    // First run of text.txt: header byte, length, then the cluster number.
    const size_t runs = text_data + (uint8_t(b[text_data + 0x20]) | uint8_t(b[text_data + 0x21]) << 8);
    const int length_size = uint8_t(b[runs]) & 0x0F, offset_size = uint8_t(b[runs]) >> 4;
    uint64_t lcn = 0;
    std::memcpy(&lcn, b.data() + runs + 1 + length_size, size_t(offset_size));
    std::memset(&b[size_t(lcn) * 4096 + 2], 0xEE, 64);  // past the first chunk header
    b[mixed_data + 0x0C] = 0x00, b[mixed_data + 0x0D] = 0x40;              // $DATA encrypted
    b[mixed_name + 0x18 + 0x38 + 1] = char(uint8_t(b[mixed_name + 0x18 + 0x38 + 1]) | 0x40);  // and the name's flags
    std::ofstream(image_, std::ios::binary | std::ios::trunc) << b;

    KolvexHandle h = FindErasedFiles(ToU16(image_).c_str(), KOLVEX_MODE_ALL);
    ASSERT_NE(h, nullptr);
    const auto listed = List(h);
    EXPECT_EQ(listed.at("text.txt").state, KOLVEX_STATE_PARTIAL);
    const std::string target = dir_ / "text";
    // Its damaged units are written as they decode, and the file is not called whole.
    EXPECT_FALSE(RestoreErasedFile(h, listed.at("text.txt").index, ToU16(target).c_str()));
    EXPECT_EQ(KolvexGetLastError(), uint32_t(KOLVEX_ERROR_FILE_CORRUPT));
    EXPECT_EQ(fs::file_size(target), 140000u);
    EXPECT_EQ(listed.at("mixed.bin").state, KOLVEX_STATE_NOT_RECOVERABLE);
    EXPECT_EQ(Restore(h, listed.at("mixed.bin").index), "failed");
    EXPECT_EQ(KolvexGetLastError(), 6002u);
    EXPECT_EQ(listed.at("short.txt").state, KOLVEX_STATE_UNKNOWN_FOUND);
    CloseErasedFiles(h);
}

// Hand-made units: raw chunk, compressed chunk with an overlapping back
// reference, and the faults a decoder must catch.
TEST(Lznt1, Units) {
    std::vector<uint8_t> out(8192, 0xCC);
    size_t produced = 0;
    // "abc" then a back reference of 3 at distance 3, length 9 ("abcabcabc").
    // Tag byte 0b1000: three literals, then a token. At position 3 the
    // offset takes 4 bits, the length 12: token = (back-1) << 12 | (len-3).
    const uint8_t compressed[] = {0x05, 0xB0, 0x08, 'a', 'b', 'c', 0x06, 0x20};
    ASSERT_TRUE(Lznt1Decompress(ByteView(compressed, sizeof compressed), out.data(), out.size(), produced));
    EXPECT_EQ(produced, 12u);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 12), "abcabcabcabc");

    std::vector<uint8_t> raw(2 + 4096, 'r');
    raw[0] = 0xFF, raw[1] = 0x3F;  // stored raw, 4096 bytes
    ASSERT_TRUE(Lznt1Decompress(ByteView(raw.data(), raw.size()), out.data(), out.size(), produced));
    EXPECT_EQ(produced, 4096u);

    struct Bad {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Bad bad[] = {
        {"reference before any byte", {0x02, 0xB0, 0x01, 0x00, 0x00}},
        {"reference further back than written", {0x04, 0xB0, 0x02, 'a', 0x00, 0x30}},
        {"chunk longer than the input", {0x40, 0xB0, 0x00}},
        {"raw chunk not 4096 bytes", {0x02, 0x30, 'a', 'b', 'c'}},
        {"signature bits wrong", {0x02, 0x80, 0x00, 'a', 'b', 'c'}},
    };
    for (const Bad& b : bad)
        EXPECT_FALSE(Lznt1Decompress(ByteView(b.bytes.data(), b.bytes.size()), out.data(), out.size(), produced))
                << b.what;
    // More output than the unit holds.
    EXPECT_FALSE(Lznt1Decompress(ByteView(raw.data(), raw.size()), out.data(), 100, produced));
}

}  // namespace

namespace {

// A deleted folder's record reused for a new folder (and another's for a
// file): the deleted files inside are listed under "$Orphans", not in the
// new owner; each still restores byte for byte. Made by
// tools/make-ntfs-orphan-fixtures; fls agrees.
TEST(NtfsOrphans, ReusedParentRecords) {
    using namespace kolvex::test;
    TempDir dir;
    const std::string image = dir / "ntfs-orphan.img";
    const std::string gz = SourceDir() + "/tests/fixtures/ntfs/ntfs-orphan.img.gz";
    ASSERT_TRUE(RunShell("gzip -dc " + ShellQuote(gz) + " > " + ShellQuote(image)));
    const auto manifest = ReadTsv(SourceDir() + "/tests/fixtures/ntfs/ntfs-orphan.tsv");
    ASSERT_EQ(manifest.size(), 4u);
    KolvexHandle h = FindErasedFiles(ToU16(image).c_str(), KOLVEX_MODE_ALL);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(GetFoundFilesCount(h), 4);
    for (const TsvRow& row : manifest) {
        SCOPED_TRACE(row.at("name"));
        bool found = false;
        for (int32_t i = 0; i < GetFoundFilesCount(h); ++i) {
            FoundFileInfo info{};
            info.struct_size = KOLVEX_FOUND_FILE_INFO_SIZE;
            info.request = KOLVEX_INFO_NAMES;
            GetFileInfo(h, uint32_t(i), &info);
            if (ToUtf8(U16(info.long_name)) != row.at("name")) continue;
            found = true;
            EXPECT_EQ(ToUtf8(U16(info.path_wide)), row.at("directory"));
            const std::string target = dir / row.at("name");
            ASSERT_TRUE(RestoreErasedFile(h, uint32_t(i), ToU16(target).c_str()));
            EXPECT_EQ(FileMd5(target), row.at("md5"));
        }
        EXPECT_TRUE(found);
    }
    CloseErasedFiles(h);
}

}  // namespace
