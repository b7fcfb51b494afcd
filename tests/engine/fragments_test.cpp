// SPDX-License-Identifier: GPL-3.0-or-later
// Deleted files written around other files: the FAT listing reads on in
// the next free clusters, and the full scan joins a JPEG cut by a gap.
// Fixtures: tools/make-fragment-fixtures (mkfs.fat and mtools).
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdio>
#include <string>
#include <vector>

#include "recognisers/jpeg_check.h"
#include "carving/jpeg_gap.h"
#include "kolvex.h"
#include "test_support.h"

namespace {

using namespace kolvex::test;
namespace fs = std::filesystem;

struct Found {
    uint32_t index;
    uint64_t size;
    uint8_t state;
    uint8_t attributes;
    int32_t kind;
};

class Handle {
public:
    explicit Handle(KolvexHandle h) : h_(h) {}
    ~Handle() { CloseErasedFiles(h_); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    KolvexHandle get() const { return h_; }

    std::vector<Found> Records() const {
        std::vector<Found> out;
        for (int32_t i = 0; i < GetFoundFilesCount(h_); ++i) {
            FoundFileInfo info{};
            info.struct_size = KOLVEX_FOUND_FILE_INFO_SIZE;
            info.request = KOLVEX_INFO_ALL;
            EXPECT_NE(GetFileInfo(h_, uint32_t(i), &info), 0);
            out.push_back({uint32_t(i), uint64_t(info.size_high) << 32 | info.size_low, info.state,
                           info.attributes, info.kind});
        }
        return out;
    }
    std::string Restore(uint32_t index, const TempDir& dir) const {
        const std::string target = dir / ("r" + std::to_string(index));
        std::remove(target.c_str());  // the engine only makes new files
        if (!RestoreErasedFile(h_, index, ToU16(target).c_str())) return "failed";
        return ReadFile(target);
    }

private:
    KolvexHandle h_;
};

std::string FragmentDir() {
    const std::string dir = FixturesDir();
    return dir.empty() ? dir : dir + "/fragments";
}

#define REQUIRE_FRAGMENTS()                                                                \
    do {                                                                                   \
        if (FragmentDir().empty()) GTEST_SKIP() << "KOLVEX_FIXTURES_DIR is not set";       \
        ASSERT_TRUE(fs::exists(FragmentDir() + "/frag16.img"))                             \
            << "run tools/make-fragment-fixtures";                                         \
    } while (0)

const Found* BySize(const std::vector<Found>& records, uint64_t size) {
    const Found* hit = nullptr;
    for (const Found& r : records)
        if (r.size == size) hit = &r;
    return hit;
}

// The table of cases of the manifest: joined or straight, restored exactly
// or not, and the state that says which reading a restore uses.
TEST(FatFragments, ListingReadsOnInFreeClusters) {
    REQUIRE_FRAGMENTS();
    const std::string image = FragmentDir() + "/frag16.img";
    const std::string before = FileMd5(image);
    TempDir out;
    {
        Handle listing(FindErasedFiles(ToU16(image).c_str(), KOLVEX_MODE_ALL));
        ASSERT_NE(listing.get(), nullptr);
        const auto records = listing.Records();
        for (const TsvRow& row : ReadTsv(FragmentDir() + "/manifest.tsv")) {
            SCOPED_TRACE(row.at("case"));
            const Found* r = BySize(records, std::stoull(row.at("size")));
            ASSERT_NE(r, nullptr);
            EXPECT_EQ((r->attributes & KOLVEX_ATTR_JOINED) != 0, row.at("joined") == "yes");
            EXPECT_EQ(std::to_string(r->state), row.at("state"));
            const std::string original = ReadFile(FragmentDir() + "/" + row.at("file"));
            const std::string restored = listing.Restore(r->index, out);
            if (row.at("state") != "1") {
                // A reading nothing confirms is written out but not called whole.
                EXPECT_EQ(restored, "failed");
                EXPECT_EQ(KolvexGetLastError(), uint32_t(KOLVEX_ERROR_FILE_CORRUPT));
                continue;
            }
            EXPECT_EQ(restored.size(), original.size());
            EXPECT_EQ(restored == original, row.at("exact") == "yes");
        }
    }
    EXPECT_EQ(FileMd5(image), before);
}

// Without cluster tracking the FAT alone says which clusters are in use,
// and the restore does not depend on whether the state was asked first.
TEST(FatFragments, RestoreWithoutStateRequest) {
    REQUIRE_FRAGMENTS();
    const std::string image = FragmentDir() + "/frag16.img";
    Handle listing(FindErasedFiles(ToU16(image).c_str(), KOLVEX_RECURSE_LIVE_DIRS));
    ASSERT_NE(listing.get(), nullptr);
    const std::string original = ReadFile(FragmentDir() + "/onegap.jpg");
    TempDir out;
    bool seen = false;
    for (int32_t i = 0; i < GetFoundFilesCount(listing.get()); ++i) {
        const std::string restored = listing.Restore(uint32_t(i), out);
        if (restored.size() == original.size()) {
            EXPECT_EQ(restored, original);
            seen = true;
        }
    }
    EXPECT_TRUE(seen);
}

// The full scan joins the photo cut by one live file: two pieces, restored
// byte for byte. The contiguous photo stays one piece.
TEST(FatFragments, FullScanJoinsJpegAcrossGap) {
    REQUIRE_FRAGMENTS();
    const std::string image = FragmentDir() + "/frag16.img";
    Handle scan(FindErasedFilesScan(ToU16(image).c_str(), nullptr, 0, 8u << 20));
    ASSERT_NE(scan.get(), nullptr);
    const auto records = scan.Records();
    TempDir out;
    for (const char* name : {"onegap.jpg", "contig.jpg"}) {
        SCOPED_TRACE(name);
        const std::string original = ReadFile(FragmentDir() + "/" + name);
        const Found* r = BySize(records, original.size());
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->kind, 1);
        EXPECT_EQ(r->state, KOLVEX_STATE_UNKNOWN_FOUND);
        EXPECT_EQ((r->attributes & KOLVEX_ATTR_JOINED) != 0, std::string(name) == "onegap.jpg");
        EXPECT_EQ(scan.Restore(r->index, out), original);
    }
    // The photo that lost two clusters to a live file is no join of anything.
    EXPECT_EQ(BySize(records, ReadFile(FragmentDir() + "/overwr.jpg").size()), nullptr);
    // No record holds bytes that are not a photo's: every joined one decodes.
    for (const Found& r : records) {
        if (!(r.attributes & KOLVEX_ATTR_JOINED)) continue;
        const std::string bytes = scan.Restore(r.index, out);
        kolvex::MemorySource source(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        EXPECT_TRUE(kolvex::CheckJpeg(source).complete);
    }
}

// A photo whose two pieces have a deleted 9 MiB file between them, every
// cluster free: the listing passes over the clusters that file's entry
// claims, the full scan over a gap longer than its bound because the
// volume's entries explain it; both restore the photo byte for byte. A
// photo whose middle a later, deleted file took decodes no way: never
// intact, and flagged damaged.
TEST(FatFragments, InterleavedWithDeletedFiles) {
    REQUIRE_FRAGMENTS();
    const std::string image = FragmentDir() + "/interleaved16.img";
    ASSERT_TRUE(fs::exists(image)) << "run tools/make-fragment-fixtures";
    const std::string before = FileMd5(image);
    TempDir out;
    for (bool full : {false, true}) {
        SCOPED_TRACE(full ? "full scan" : "listing");
        Handle h(full ? FindErasedFilesScan(ToU16(image).c_str(), nullptr, 0, 8u << 20)
                      : FindErasedFiles(ToU16(image).c_str(), KOLVEX_MODE_ALL));
        ASSERT_NE(h.get(), nullptr);
        const auto records = h.Records();
        for (const TsvRow& row : ReadTsv(FragmentDir() + "/interleaved.tsv")) {
            SCOPED_TRACE(row.at("case"));
            const std::string original = ReadFile(FragmentDir() + "/" + row.at("file"));
            const Found* r = BySize(records, original.size());
            if (row.at("exact") != "yes") {
                // The full scan makes no record of a photo it cannot decode whole.
                if (full) continue;
                ASSERT_NE(r, nullptr);
                EXPECT_EQ(std::to_string(r->state), row.at("state"));
                EXPECT_NE(r->attributes & KOLVEX_ATTR_DAMAGED, 0);
                EXPECT_NE(h.Restore(r->index, out), original);
                continue;
            }
            ASSERT_NE(r, nullptr);
            EXPECT_NE(r->attributes & KOLVEX_ATTR_JOINED, 0);
            EXPECT_EQ(r->attributes & KOLVEX_ATTR_DAMAGED, 0);
            EXPECT_EQ(r->state, full ? uint8_t(KOLVEX_STATE_UNKNOWN_FOUND) : uint8_t(std::stoi(row.at("state"))));
            EXPECT_EQ(h.Restore(r->index, out), original);
        }
    }
    EXPECT_EQ(FileMd5(image), before);
}

// On the corpus image whose fragments are interleaved with other deleted
// files (every cluster free) nothing is joined.
TEST(FatFragments, CorpusInterleavedFilesStayStraight) {
    const std::string corpus = CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << CorpusSkipReason("volumes/6-undel-fat.zip");
    TempDir tmp;
    ASSERT_TRUE(RunShell("unzip -q -o " + ShellQuote(corpus + "/volumes/6-undel-fat.zip") +
                         " -d " + ShellQuote(tmp.path())));
    std::string image;
    for (const auto& e : fs::recursive_directory_iterator(tmp.path()))
        if (e.path().filename() == "6-fat-undel.dd") image = e.path().string();
    ASSERT_FALSE(image.empty());
    for (bool full : {false, true}) {
        Handle h(full ? FindErasedFilesScan(ToU16(image).c_str(), nullptr, 0, 8u << 20)
                      : FindErasedFiles(ToU16(image).c_str(), KOLVEX_MODE_ALL));
        ASSERT_NE(h.get(), nullptr);
        for (const Found& r : h.Records()) EXPECT_EQ(r.attributes & KOLVEX_ATTR_JOINED, 0);
    }
}

TEST(JpegGapLooks, ClassifiesClusters) {
    std::string entropy(4096, '\0');
    uint32_t x = 12345;
    for (char& c : entropy) {
        x = x * 1103515245 + 12345;
        c = char(x >> 16);
        if (uint8_t(c) == 0xFF) c = 0x11;
    }
    entropy[100] = char(0xFF);
    entropy[101] = 0x00;  // a stuffed byte
    std::string with_end = entropy;
    with_end[2000] = char(0xFF);
    with_end[2001] = char(0xD9);
    std::string stray = entropy;
    stray[300] = char(0xFF);
    stray[301] = char(0xE1);
    std::string header = entropy;
    header.replace(0, 3, "\xFF\xD8\xFF");
    std::string text;
    while (text.size() < 4096) text += "Привет, lazy dogs and quick foxes 0123\n";
    text.resize(4096);
    using Look = kolvex::JpegGapCarver::Look;
    const struct {
        const char* what;
        std::string bytes;
        Look look;
    } cases[] = {
        {"entropy", entropy, Look::Entropy},
        {"end marker", with_end, Look::EntropyWithEnd},
        {"stray marker", stray, Look::Other},
        {"file start", header, Look::Other},
        {"zeros", std::string(4096, '\0'), Look::Other},
        {"utf-8 text", text, Look::Other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kolvex::JpegGapCarver::Classify(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                                  uint32_t(c.bytes.size())),
                  c.look)
            << c.what;
}

}  // namespace
