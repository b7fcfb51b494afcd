// SPDX-License-Identifier: GPL-3.0-or-later
// The image and boot-sector recognisers, one cluster at a time, on volumes
// held in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "platform/byte_view.h"
#include "recognisers/boot_sector_plugin.h"
#include "recognisers/catalogue.h"
#include "recognisers/decoder_source.h"
#include "recognisers/decoded_images.h"
#include "recognisers/png_plugin.h"
#include "scan_support.h"

namespace kolvex {
namespace {

using test::scan::CallbackLog;
using test::scan::MemoryVolume;

struct Answer {
    bool go_on = true;
    uint64_t size = 0;
    std::string extension;
    int32_t kind = kind::kNone;
};

// Asks the catalogue about cluster c the way the scan does, and checks the
// contract every recogniser keeps: the reader is where it was.
Answer AskCatalogue(MemoryVolume& volume, uint32_t c, CallbackLog& log,
                    uint64_t reader_position = 12345) {
    Catalogue catalogue = CreateCatalogue(&CallbackLog::Record, log.user());
    const std::vector<uint8_t> block = volume.Block(c, 64 * 1024);
    Answer answer;
    volume.reader().Seek(int64_t(reader_position), 0);
    const ClusterContext context{ByteView(block.data(), block.size()), volume.reader(), c,
                                 volume.bound(), 512, 7};
    for (const auto& recogniser : catalogue) {
        RecogniseResult result;
        answer.go_on = recogniser->Recognize(context, result);
        answer.size = result.size;
        EXPECT_EQ(volume.reader().Tell(), reader_position);
        EXPECT_EQ(result.first_cluster, c);
        if (!answer.go_on || answer.size != 0) {
            answer.kind = recogniser->GetKind();
            answer.extension = result.extension ? result.extension : "";
            break;
        }
    }
    return answer;
}

// A file alone at cluster 2 of a volume with 64 KiB of zeros after it.
MemoryVolume VolumeWith(const std::vector<uint8_t>& file) {
    MemoryVolume volume((file.size() + 64 * 1024 + 511) / 512 * 512);
    volume.Write(0, file);
    return volume;
}

TEST(ImageRecognisers, EverySampleAsTheScanMustRecordIt) {
    const std::string dir = test::scan::ScanFixtures();
    ASSERT_FALSE(dir.empty()) << "tools/make-scan-fixtures failed";
    const auto rows = test::ReadTsv(dir + "/samples.tsv");
    ASSERT_GT(rows.size(), 30u);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.at("name"));
        MemoryVolume volume = VolumeWith(test::scan::Bytes(test::ReadFile(dir + "/samples/" + row.at("name"))));
        CallbackLog log;
        const Answer answer = AskCatalogue(volume, 2, log);
        EXPECT_TRUE(answer.go_on);
        if (row.at("found") == "yes") {
            EXPECT_EQ(answer.size, std::stoull(row.at("size")));
            EXPECT_EQ(answer.extension, row.at("extension"));
            EXPECT_EQ(answer.kind, std::stoi(row.at("kind")));
            // Told once, with what the scan records.
            ASSERT_EQ(log.calls.size(), 1u);
            EXPECT_EQ(log.calls[0].size, answer.size);
            EXPECT_EQ(log.calls[0].extension, answer.extension);
            EXPECT_EQ(log.calls[0].kind, answer.kind);
            EXPECT_EQ(log.calls[0].found_count, 7);
            EXPECT_EQ(log.calls[0].cluster, 2u);
            EXPECT_EQ(log.calls[0].bound, volume.bound());
        } else {
            EXPECT_EQ(answer.size, 0u);
            EXPECT_TRUE(log.calls.empty());
        }
    }
}

// Real camera files and PSDs of the shared corpus. A JPEG ends with its EOI
// marker (one of them has a stray byte after it); Photoshop.psd carries 75
// bytes after its image data; issue_855_poc.psd's sections run past its end,
// so its walk takes whatever follows it on the volume (kAnySize).
TEST(ImageRecognisers, CorpusFilesAreMeasuredExactly) {
    const std::string corpus = test::CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << test::CorpusSkipReason("jpeg-exif/*.jpg and formats/*.psd");
    constexpr uint64_t kAnySize = UINT64_MAX;
    std::vector<std::pair<std::string, uint64_t>> cases = {
        {"formats/20110626_213900.psd", 52770},
        {"formats/Photoshop.psd", 17369 - 75},
        {"formats/issue_855_poc.psd", kAnySize},
    };
    for (const auto& entry : std::filesystem::directory_iterator(corpus + "/jpeg-exif")) {
        if (entry.path().extension() != ".jpg") continue;
        const std::string bytes = test::ReadFile(entry.path().string());
        cases.emplace_back("jpeg-exif/" + entry.path().filename().string(),
                           bytes.rfind("\xFF\xD9") + 2);
    }
    ASSERT_GT(cases.size(), 10u);
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        const std::string bytes = test::ReadFile(corpus + "/" + name);
        MemoryVolume volume = VolumeWith(test::scan::Bytes(bytes));
        CallbackLog log;
        const Answer answer = AskCatalogue(volume, 2, log);
        if (expected == kAnySize) {
            EXPECT_LE(answer.size, bytes.size() + 64 * 1024);
        } else {
            EXPECT_EQ(answer.size, expected);
            EXPECT_EQ(log.calls.size(), expected ? 1u : 0u);
        }
    }
}

TEST(ImageRecognisers, ClusterWithoutSignatureCostsNoRead) {
    MemoryVolume volume(1 << 20);
    std::mt19937 random(5);
    std::vector<uint8_t> noise(1 << 20);
    for (auto& b : noise) b = uint8_t(random());
    volume.Write(0, noise);
    CallbackLog log;
    size_t examined = 0;
    for (uint32_t c = 2; c < 2 + 1024; ++c) {
        const uint8_t first = noise[MemoryVolume::Offset(c)];
        // Skip the few clusters that start like one of the formats here.
        if (std::strchr("\xFF\x49\x4D\x47\x42\x89\x38", first) && first) continue;
        const uint64_t reads = volume.reader().system_reads();
        const Answer answer = AskCatalogue(volume, c, log);
        EXPECT_EQ(answer.size, 0u);
        EXPECT_EQ(volume.reader().system_reads(), reads) << "cluster " << c;
        ++examined;
    }
    EXPECT_GT(examined, 900u);
    EXPECT_TRUE(log.calls.empty());
}

TEST(ImageRecognisers, RefusedReportStopsTheScan) {
    const std::string dir = test::scan::ScanFixtures();
    ASSERT_FALSE(dir.empty());
    for (const char* name : {"camera-1.jpg", "plain.png", "info40.bmp", "rle.psd", "animated.gif"}) {
        SCOPED_TRACE(name);
        MemoryVolume volume = VolumeWith(test::scan::Bytes(test::ReadFile(dir + "/samples/" + name)));
        CallbackLog log;
        log.refuse_found = true;
        const Answer answer = AskCatalogue(volume, 2, log);
        EXPECT_FALSE(answer.go_on);
        EXPECT_NE(answer.size, 0u);
        EXPECT_EQ(log.calls.size(), 1u);
    }
}

// A minimal PNG whose IEND ends `total` bytes from its start: IHDR, one
// large chunk whose data is never read, IEND.
std::vector<uint8_t> PngHeaders(uint64_t total, std::vector<uint8_t>& tail) {
    std::vector<uint8_t> head = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A,
                                 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    head.resize(head.size() + 13 + 4);
    const uint64_t filler = total - head.size() - 12 - 12;
    for (int i = 3; i >= 0; --i) head.push_back(uint8_t(filler >> (8 * i)));
    for (char ch : std::string("IDAT")) head.push_back(uint8_t(ch));
    tail = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    return head;
}

uint64_t PngSizeAt(MemoryVolume& volume, uint64_t offset, uint64_t total) {
    std::vector<uint8_t> tail;
    volume.Write(offset, PngHeaders(total, tail));
    // The four CRC bytes of the large chunk precede the IEND chunk.
    volume.Write(offset + total - 12, tail);
    const uint32_t c = MemoryVolume::Cluster(offset);
    const std::vector<uint8_t> block = volume.Block(c, 512);
    PngPlugin png(nullptr, 0);
    RecogniseResult result;
    EXPECT_TRUE(png.Recognize(
        {ByteView(block.data(), block.size()), volume.reader(), c, volume.bound(), 512, 0},
        result));
    return result.size;
}

TEST(ImageRecognisers, PngLimits) {
    constexpr uint64_t kLimit = 100ull * 1024 * 1024;
    {
        MemoryVolume volume(kLimit + (1 << 20));
        EXPECT_EQ(PngSizeAt(volume, 0, kLimit), kLimit);
    }
    {
        MemoryVolume volume(kLimit + (1 << 20));
        EXPECT_EQ(PngSizeAt(volume, 0, kLimit + 1), 0u);
    }
    for (const uint64_t end : {1u << 20, (1u << 20) + 1}) {
        // The window ends at cluster bound x cluster size from the volume's
        // first byte: 1 MiB here.
        MemoryVolume volume(2 << 20);
        volume.geometry().cluster_bound = 2048;
        EXPECT_EQ(PngSizeAt(volume, 4096, end - 4096), end == 1u << 20 ? end - 4096 : 0u);
    }
    {
        // Beyond the first 4 GiB, positions and the limit are 64-bit.
        const uint64_t at = 4ull << 30 | 1 << 20;
        MemoryVolume volume(at + (1 << 20));
        EXPECT_EQ(PngSizeAt(volume, at, 300000), 300000u);
    }
}

// A JPEG whose EOI lies past the 20 MiB a decoder is ever given is not
// measured; the same structure that ends inside them is.
TEST(ImageRecognisers, DecodersSeeAtMostTwentyMiB) {
    const std::string dir = test::scan::ScanFixtures();
    ASSERT_FALSE(dir.empty());
    const std::string jpeg = test::ReadFile(dir + "/samples/gray.jpg");
    for (const uint64_t padding : {DecoderSource::kMaxStream - jpeg.size() - 8 * 65537,
                                   DecoderSource::kMaxStream}) {
        SCOPED_TRACE(padding);
        // Comment segments of 65,535 bytes right after SOI; libjpeg skips them.
        std::vector<uint8_t> file = {0xFF, 0xD8};
        uint64_t left = padding;
        while (left >= 65537) {
            file.insert(file.end(), {0xFF, 0xFE, 0xFF, 0xFF});
            file.resize(file.size() + 65533, 'c');
            left -= 65537;
        }
        file.insert(file.end(), jpeg.begin() + 2, jpeg.end());
        MemoryVolume volume = VolumeWith(file);
        CallbackLog log;
        const Answer answer = AskCatalogue(volume, 2, log);
        EXPECT_EQ(answer.size, file.size() <= DecoderSource::kMaxStream ? file.size() : 0u);
    }
}

// A FAT16 boot sector at cluster 50 of a volume of 10,000 clusters.
TEST(ImageRecognisers, BootSectorOfAnEmbeddedVolume) {
    struct Case {
        uint32_t embedded_clusters;
        uint64_t size;
    } cases[] = {{2000, 4096000}, {9950, 9950ull * 2048}, {9951, 0}, {20000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.embedded_clusters);
        std::vector<uint8_t> sector(512, 0);
        sector[0x0B] = 0x00;
        sector[0x0C] = 0x02;  // 512 bytes per sector
        sector[0x0D] = 4;     // 2,048 bytes per cluster
        const uint32_t total = c.embedded_clusters * 4;
        for (int i = 0; i < 4; ++i) sector[0x20 + i] = uint8_t(total >> (8 * i));
        std::memcpy(&sector[0x36], "FAT16   ", 8);
        MemoryVolume volume(9998ull * 512);
        ASSERT_EQ(volume.bound(), 10000u);
        CallbackLog log;
        BootSectorPlugin recorded(&CallbackLog::Record, log.user());
        RecogniseResult result;
        EXPECT_TRUE(
            recorded.Recognize({ByteView(sector.data(), 512), volume.reader(), 50, 10000, 512, 3}, result));
        EXPECT_EQ(result.size, c.size);
        if (c.size) {
            EXPECT_STREQ(result.extension, "partition");
            ASSERT_EQ(log.calls.size(), 1u);
            EXPECT_EQ(log.calls[0].kind, kind::kPartition);
            EXPECT_EQ(log.calls[0].cluster, 50u);
        } else {
            EXPECT_TRUE(log.calls.empty());
        }
    }
}

}  // namespace
}  // namespace kolvex
