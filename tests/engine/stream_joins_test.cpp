// SPDX-License-Identifier: GPL-3.0-or-later
// The full scan joins files cut in two around a hole when the file itself
// says where its continuation is: program streams by their clocks, transport
// streams by their packet counters, PDFs by their cross-reference tables or
// streams and their compressed streams, HTML by the clusters that hold no text.
// Fixtures: tools/make-join-fixtures (ffmpeg); the layouts are made here.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <cstdio>
#include <string>
#include <vector>

#include "kolvex.h"
#include "test_support.h"

namespace {

using namespace kolvex::test;

std::string JoinDir() {
    const std::string dir = FixturesDir();
    return dir.empty() ? dir : dir + "/joins";
}

std::string RandomBytes(size_t n, uint32_t seed) {
    std::mt19937_64 rng(seed);
    std::string out(n, '\0');
    for (size_t i = 0; i + 8 <= n; i += 8) {
        const uint64_t v = rng();
        std::memcpy(&out[i], &v, 8);
    }
    return out;
}

struct Record {
    uint32_t index;
    uint64_t size;
    bool joined;
};

enum class Hole { Random, OtherStream };

struct JoinCase {
    const char* name;
    const char* file;
    const char* other;  // in the hole, or after the file when it is whole
    uint64_t cut;   // 0: the file is written whole
    uint64_t hole;  // bytes between the pieces
    Hole fill;
    bool rest;      // the second piece is there
    bool joined;    // a record joined from two pieces gives the file back
};

// The file starts at 64 KiB of a raw volume of random bytes (512-byte units).
std::string Layout(const JoinCase& c, const std::string& file, const std::string& other) {
    std::string image = RandomBytes(std::max<size_t>(4u << 20, file.size() + (2u << 20)), 7);
    size_t at = 64u << 10;
    if (c.cut == 0) {
        image.replace(at, file.size(), file);
        // Another stream from the same tool a little later.
        at = (at + file.size() + 8192) / 4096 * 4096;
        image.replace(at, other.size(), other);
        return image;
    }
    image.replace(at, c.cut, file, 0, c.cut);
    at += c.cut;
    if (c.fill == Hole::OtherStream) image.replace(at, c.hole, other, c.cut, c.hole);
    at += c.hole;
    if (c.rest) image.replace(at, file.size() - c.cut, file, c.cut, std::string::npos);
    return image;
}

TEST(StreamJoins, FilesCutInTwo) {
    if (JoinDir().empty()) GTEST_SKIP() << "KOLVEX_FIXTURES_DIR is not set";
    ASSERT_TRUE(std::filesystem::exists(JoinDir() + "/program.mpg"))
        << "run tools/make-join-fixtures";
    const JoinCase cases[] = {
        {"MPEG-2 program stream, hole of random bytes", "program.mpg", "other.mpg", 128u << 10,
         40u << 10, Hole::Random, true, true},
        {"MPEG-1 system stream, hole of random bytes", "system.mpg", "other.mpg", 49u * 4096,
         19u * 4096, Hole::Random, true, true},
        // The scan measured it already: only its last stretch is walked again.
        {"long program stream cut in its last megabyte", "long.mpg", "other.mpg",
         3600u << 10, 52u << 10, Hole::Random, true, true},
        {"hole overwritten by another stream's packs", "program.mpg", "other.mpg", 128u << 10,
         64u << 10, Hole::OtherStream, true, true},
        {"another stream's packs and no continuation", "program.mpg", "other.mpg", 128u << 10,
         64u << 10, Hole::OtherStream, false, false},
        {"whole stream with another one after it", "program.mpg", "other.mpg", 0, 0,
         Hole::Random, true, false},
        {"transport stream cut inside a packet", "transport.ts", "other.ts", 61u * 512,
         17u * 4096, Hole::Random, true, true},
        {"whole transport stream with a copy of it after it", "transport.ts", "transport.ts",
         0, 0, Hole::Random, true, false},
        {"another transport stream's packets and no continuation", "transport.ts", "other.ts",
         61u * 512, 64u << 10, Hole::OtherStream, false, false},
        {"ghostscript PDF cut inside a compressed stream", "document.pdf", "other.mpg",
         25u * 512, 24u * 512, Hole::Random, true, true},
        {"ghostscript PDF cut inside an object without a stream", "document.pdf", "other.mpg",
         55u * 512, 7u * 512, Hole::Random, true, true},
        // Its chain starts at the first page's table, which stays in place.
        {"linearized PDF cut inside a compressed stream", "linear.pdf", "other.mpg", 25u * 512,
         24u * 512, Hole::Random, true, true},
        {"PDF with object and cross-reference streams cut inside a compressed stream", "packed.pdf",
         "other.mpg", 25u * 512, 24u * 512, Hole::Random, true, true},
        {"PDF cut inside an object's header", "split.pdf", "other.mpg", 31u * 512, 20u * 512,
         Hole::Random, true, true},
        // Text holds none of the control bytes the hole is full of.
        {"HTML page, hole of random bytes", "page.html", "other.mpg", 20u * 512, 24u * 512,
         Hole::Random, true, true},
        {"HTML page, hole of another stream's packs", "page.html", "other.mpg", 41u * 512, 9u * 512,
         Hole::OtherStream, true, true},
        {"whole HTML page with a stray control byte in it", "tabbed.html", "other.mpg", 0, 0,
         Hole::Random, true, false},
        // Stored bytes tell nothing of where a hole in them is.
        {"PDF cut inside an uncompressed stream", "plain.pdf", "other.mpg", 65u * 512,
         24u * 512, Hole::Random, true, false},
    };
    TempDir dir;
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string original = ReadFile(JoinDir() + "/" + c.file);
        const std::string other = ReadFile(JoinDir() + "/" + c.other);
        ASSERT_GT(original.size(), c.cut);
        if (c.fill == Hole::OtherStream) {
            ASSERT_GT(other.size(), c.cut + c.hole);
        }
        const std::string image = dir / "volume.img";
        {
            std::ofstream out(image, std::ios::binary | std::ios::trunc);
            const std::string bytes = Layout(c, original, other);
            out.write(bytes.data(), std::streamsize(bytes.size()));
        }
        KolvexHandle h = FindErasedFilesScan(ToU16(image).c_str(), nullptr, 0, 8u << 20);
        ASSERT_NE(h, nullptr);
        std::vector<Record> records;
        for (int32_t i = 0; i < GetFoundFilesCount(h); ++i) {
            FoundFileInfo info{};
            info.struct_size = KOLVEX_FOUND_FILE_INFO_SIZE;
            info.request = KOLVEX_INFO_ALL;
            ASSERT_NE(GetFileInfo(h, uint32_t(i), &info), 0);
            records.push_back({uint32_t(i), uint64_t(info.size_high) << 32 | info.size_low,
                               (info.attributes & KOLVEX_ATTR_JOINED) != 0});
        }
        bool restored = false;
        for (const Record& r : records) {
            // The second piece is part of the join, not a stream of its own.
            if (c.joined) {
                EXPECT_NE(r.size, original.size() - c.cut);
            }
            if (r.size != original.size()) {
                EXPECT_FALSE(r.joined) << r.size;
                continue;
            }
            const std::string target = dir / ("r" + std::to_string(r.index));
            std::remove(target.c_str());  // the engine only makes new files
            ASSERT_NE(RestoreErasedFile(h, r.index, ToU16(target).c_str()), 0);
            const bool same = ReadFile(target) == original;
            // Nothing is joined to bytes that are not the file's.
            if (r.joined) {
                EXPECT_TRUE(same);
            }
            if (!same) continue;
            restored = true;
            EXPECT_EQ(r.joined, c.joined);
        }
        EXPECT_EQ(restored, c.joined || c.cut == 0);
        CloseErasedFiles(h);
    }
}

}  // namespace
