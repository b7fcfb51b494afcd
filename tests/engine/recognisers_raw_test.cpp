// SPDX-License-Identifier: GPL-3.0-or-later
// Camera raw files and JPEG 2000, measured by their table entries from
// their own structure: the corpus's camera files, the samples made with
// the real tools, and both with the faults a damaged card leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "recognisers/format_registry.h"
#include "recognisers_harness.h"

namespace kolvex::test {
namespace {

uint32_t Le32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}
uint32_t Be32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
void PutLe32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
// The file without its last n bytes (erased, not resized: the compiler
// cannot see that n is below the size).
void Cut(Bytes& b, size_t n) { b.erase(b.end() - std::ptrdiff_t(std::min(n, b.size())), b.end()); }

void PutBe32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// The value field of a tag in the first directory of a little-endian
// TIFF-structured file.
size_t FirstIfdValue(const Bytes& b, uint16_t tag) {
    const size_t ifd = Le32(b, 4);
    const size_t count = size_t(b[ifd]) | size_t(b[ifd + 1]) << 8;
    for (size_t i = 0; i < count; ++i) {
        const size_t entry = ifd + 2 + 12 * i;
        if ((size_t(b[entry]) | size_t(b[entry + 1]) << 8) == tag) return entry + 8;
    }
    ADD_FAILURE() << "no tag " << tag;
    return 0;
}

// Where a JP2 file's codestream box starts.
size_t CodestreamBox(const Bytes& b) {
    size_t at = 0;
    while (at + 8 <= b.size() && std::string(b.begin() + ptrdiff_t(at + 4),
                                             b.begin() + ptrdiff_t(at + 8)) != "jp2c")
        at += Be32(b, at);
    return at;
}

// The file at the first cluster of an image, zeros after it, asked of the
// entry whose extension it is; the size it reports, checking the name.
uint64_t Measured(const Bytes& file, const char* extension) {
    Bytes image = file;
    image.resize(image.size() + (64u << 10), 0);
    RecogniserImage img(image);
    const FormatEntry* entry = FormatOfExtension(extension);
    EXPECT_NE(entry, nullptr) << extension;
    if (!entry) return 0;
    std::unique_ptr<Plugin> recogniser = MakeRecogniser(*entry, nullptr, 0);
    const Answer a = img.Ask(*recogniser, 2);
    if (a.size) {
        EXPECT_EQ(a.extension, extension);
    }
    return a.size;
}

struct Case {
    const char* name;
    const char* file;
    const char* extension;  // the entry that must measure it, and its name
    std::function<void(Bytes&)> damage;
    int64_t size;  // -1: the file's own size; 0: not found
};

void RunCases(const std::filesystem::path& dir, std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = ReadFileBytes(dir / c.file);
        ASSERT_FALSE(file.empty()) << c.file;
        const uint64_t whole = file.size();
        if (c.damage) c.damage(file);
        EXPECT_EQ(Measured(file, c.extension), c.size < 0 ? whole : uint64_t(c.size));
    }
}

// Made by the real tools (tools/make-format-samples): an ORF is a TIFF
// under Olympus's magic.
TEST(RecognisersRaw, SamplesAndTheirFaults) {
    const auto dir = FormatSamples();
    if (dir.empty()) GTEST_SKIP() << "ffmpeg or ImageMagick missing";
    RunCases(dir, {
        {"ORF, little-endian, four strips", "olympus.orf", "orf", nullptr, -1},
        {"ORF, big-endian, LZW", "olympus-mm.orf", "orf", nullptr, -1},
        {"ORF whose directory chain loops back to itself", "olympus.orf", "orf",
         [](Bytes& b) {
             const size_t ifd = Le32(b, 4);
             PutLe32(b, ifd + 2 + 12 * (b[ifd] | b[ifd + 1] << 8), uint32_t(ifd));
         },
         -1},
        {"ORF whose strips lie past 4 GiB", "olympus.orf", "orf",
         [](Bytes& b) { PutLe32(b, FirstIfdValue(b, 0x111), 0xFFFFFFF0u); }, 0},
        {"ORF cut before its directory", "olympus.orf", "orf",
         [](Bytes& b) { b.resize(Le32(b, 4)); }, 0},
        {"JP2 by OpenJPEG", "photo.jp2", "jp2", nullptr, -1},
        {"JP2 by ImageMagick", "magick.jp2", "jp2", nullptr, -1},
        {"JP2 whose codestream box runs to the codestream's end", "photo.jp2", "jp2",
         [](Bytes& b) { PutBe32(b, CodestreamBox(b), 0); }, -1},
        {"JP2 cut inside its codestream", "photo.jp2", "jp2",
         [](Bytes& b) {
             PutBe32(b, CodestreamBox(b), 0);
             Cut(b, 100);
         },
         0},
        {"codestream of six tile-parts", "tiles.j2k", "j2k", nullptr, -1},
        {"codestream whose last tile-part runs to the end marker", "tiles.j2k", "j2k",
         [](Bytes& b) {
             size_t last = 0;
             for (size_t i = 0; i + 1 < b.size(); ++i)
                 if (b[i] == 0xFF && b[i + 1] == 0x90) last = i;
             PutBe32(b, last + 6, 0);
         },
         -1},
        {"codestream cut after a tile-part", "tiles.j2k", "j2k",
         [](Bytes& b) { Cut(b, 2); }, 0},
    });
}

// Camera files of the corpus: each measured to its last byte.
TEST(RecognisersRaw, CorpusCameraFilesAndTheirFaults) {
    const char* corpus = std::getenv("KOLVEX_CORPUS_DIR");
    const std::filesystem::path dir =
        corpus && *corpus ? std::filesystem::path(corpus) / "raw" : std::filesystem::path();
    if (dir.empty() || !std::filesystem::exists(dir / "FujiFilm.raf"))
        GTEST_SKIP() << CorpusSkipReason("raw/FujiFilm.raf, Panasonic.rw2 and the CRW files");
    RunCases(dir, {
        // Two sensors: the second CFA data ends the file.
        {"RAF", "FujiFilm.raf", "raf", nullptr, -1},
        {"RAF whose JPEG offset points at no JPEG", "FujiFilm.raf", "raf",
         [](Bytes& b) { PutBe32(b, 0x54, Be32(b, 0x54) + 1); }, 0},
        {"CRW", "exiv2-canon-powershot-s40.crw", "crw", nullptr, -1},
        {"CRW with Canon's optional trailer", "CanonRaw.crw", "crw", nullptr, -1},
        {"CRW whose trailer's footer is damaged ends at its table", "CanonRaw.crw", "crw",
         [](Bytes& b) { b[b.size() - 64] = 'X'; }, 6256},
        {"CRW cut before its table closes", "exiv2-canon-powershot-s40.crw", "crw",
         [](Bytes& b) { Cut(b, 4); }, 0},
        // The sample's raw data was replaced by a 22-byte stand-in while its
        // strip still claims the original's offset and length: no file.
        {"RW2 whose strip claims bytes past 4 GiB", "Panasonic.rw2", "rw2", nullptr, 0},
        {"RW2 whose strip is its raw data", "Panasonic.rw2", "rw2",
         [](Bytes& b) {
             PutLe32(b, FirstIfdValue(b, 0x111), Le32(b, FirstIfdValue(b, 0x118)));
             PutLe32(b, FirstIfdValue(b, 0x117), 22);
         },
         -1},
    });
}

}  // namespace
}  // namespace kolvex::test
