// SPDX-License-Identifier: GPL-3.0-or-later
// Walking what a file system claims: chains that loop, run off the volume
// or the medium, or go on in a row, each bounded by the volume; and the
// state the claim allows.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "claims/claimed_extents.h"
#include "claims/file_state.h"
#include "kolvex.h"
#include "recognisers/jpeg_check.h"
#include "test_support.h"

namespace kolvex {
namespace {

// A volume of 512-byte clusters 2..bound-1, of which the medium holds those
// below `medium`.
struct Space final : ClusterSpace, ClusterMap {
    // Valid cluster numbers run from 2 to bound-1; a step to 5000, as in the off-the-data-area
    // case, leaves the volume and sets left_volume.
    uint32_t bound = 1000;
    // Clusters at or above this are not on the medium: with medium 50, a row from 10 ends at 49,
    // giving the run {10, 40} and past_medium.
    uint64_t medium = 1000;
    // Clusters reported in use through Taken; the ClaimState cases set them to see how a taken
    // cluster changes the state.
    std::set<uint32_t> taken;
    // A default-constructed handle that volume() returns; where bytes are read, the test passes a
    // MemorySource instead.
    FileHandle none;

    const FileHandle& volume() const override { return none; }
    uint64_t base() const override { return 0; }
    const ClusterMap& clusters() const override { return *this; }
    uint64_t ClustersOnMedium() const override { return medium; }
    bool Taken(uint32_t c) const override { return taken.count(c) != 0; }

    uint32_t SectorBytes() const override { return 512; }
    uint32_t ClusterBytes() const override { return 512; }
    uint32_t ClusterBound() const override { return bound; }
    // Cluster c starts at c*512 from base 0, so cluster 10 starts at byte 5120.
    uint64_t DataClusterOffset(uint32_t c) const override { return uint64_t(c) * 512; }
};

// A FAT-like table: a missing entry continues in a row.
ChainStep Table(std::map<uint32_t, uint32_t> next, uint64_t* steps = nullptr) {
    // The map is moved into the step, and each call adds one to *steps when a counter is given, so
    // a test can bound the work of a walk.
    return [next = std::move(next), steps](uint32_t c) {
        if (steps) ++*steps;
        const auto it = next.find(c);
        // Any cluster with no entry goes on to the next cluster in a row, so an empty map gives a
        // single contiguous run.
        return it == next.end() ? kChainLinear : it->second;
    };
}

// Each case checks the runs the walk gathers and its four flags, loop, left volume, past medium
// and short chain.
TEST(ChainWalk, ClaimsAndTheirFlaws) {
    struct Case {
        const char* what;
        uint32_t first;
        uint64_t size;
        std::map<uint32_t, uint32_t> next;
        uint64_t medium;
        std::vector<ClusterRun> runs;
        bool looped, left, past, short_chain;
    };
    // "chain then a row": 10 jumps to 20, which has no entry, so 20, 21 and 22 follow; four
    // clusters fill 4*512 bytes as {10,1},{20,3}. "huge claim in a row": clusters 10..999 give 990
    // before the bound, so the claim is short and leaves the volume.
    const Case cases[] = {
        {"in a row", 10, 3 * 512, {}, 1000, {{10, 3}}, false, false, false, false},
        {"chain then a row", 10, 4 * 512, {{10, 20}}, 1000, {{10, 1}, {20, 3}}, false, false, false, false},
        {"ends early", 10, 4 * 512, {{10, 11}, {11, kChainEnd}}, 1000, {{10, 2}}, false, false, false, true},
        {"two-cluster loop under a huge claim", 10, 0xFFFFFFFFull, {{10, 11}, {11, 10}}, 1000, {{10, 2}}, true, false, false, false},
        {"loop after a lead-in", 10, 1ull << 40, {{10, 30}, {30, 40}, {40, 50}, {50, 30}}, 1000,
         {{10, 1}, {30, 1}, {40, 1}, {50, 1}}, true, false, false, false},
        {"off the data area", 10, 4 * 512, {{10, 5000}}, 1000, {{10, 1}}, false, true, false, false},
        {"row past the medium", 10, 100 * 512, {}, 50, {{10, 40}}, false, false, true, true},
        {"huge claim in a row", 10, 0xFFFFFFFFull, {}, 1000, {{10, 990}}, false, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Space space;
        space.medium = c.medium;
        uint64_t steps = 0;
        const ClaimedExtents claim = WalkChain(space, c.first, c.size, Table(c.next, &steps));
        ASSERT_EQ(claim.runs.size(), c.runs.size());
        for (size_t i = 0; i < c.runs.size(); ++i) {
            EXPECT_EQ(claim.runs[i].cluster, c.runs[i].cluster);
            EXPECT_EQ(claim.runs[i].count, c.runs[i].count);
        }
        EXPECT_EQ(claim.looped, c.looped);
        EXPECT_EQ(claim.left_volume, c.left);
        EXPECT_EQ(claim.past_medium, c.past);
        EXPECT_EQ(claim.short_chain, c.short_chain);
        // Whatever the size says, the walk costs the volume at most.
        EXPECT_LE(steps, 3u * space.bound);
    }
}

TEST(ChainWalk, LongLoopIsFoundWithinTheVolume) {
    Space space;
    space.bound = 1u << 20;
    // Medium and bound are equal and far above the loop, so only loop detection can stop this
    // walk.
    space.medium = space.bound;
    uint64_t steps = 0;
    // 2 -> 3 -> ... -> 700001 -> 2: every cluster once, then round again.
    const ChainStep step = [&steps](uint32_t c) {
        ++steps;
        return c == 700001 ? 2u : c + 1;
    };
    // The size is too large to end the walk, so the loop must be what ends it.
    const ClaimedExtents claim = WalkChain(space, 2, UINT64_MAX / 2, step);
    EXPECT_TRUE(claim.looped);
    EXPECT_EQ(claim.clusters, 700000u);
    // The 700000-cluster loop may be walked about four times at most, not once per cluster of the
    // claim.
    EXPECT_LE(steps, 4u * 700000u);
}

TEST(ClaimState, TakenClustersLoopsAndSizes) {
    struct Case {
        const char* what;
        std::set<uint32_t> taken;
        uint64_t size;
        std::map<uint32_t, uint32_t> next;
        uint64_t medium;
        uint8_t state;
    };
    // With the file in clusters 10, 11 and 12, a taken first or third cluster is expected to give
    // PARTIAL, a taken middle one OVERWRITTEN; cluster 12 taken while the medium ends at 50 gives
    // PARTIAL rather than NOT_RECOVERABLE.
    const Case cases[] = {
        {"free and whole", {}, 3 * 512, {}, 1000, KOLVEX_STATE_INTACT},
        {"empty file", {10}, 0, {}, 1000, KOLVEX_STATE_INTACT},
        {"first cluster taken", {10}, 3 * 512, {}, 1000, KOLVEX_STATE_PARTIAL},
        {"second cluster taken", {11}, 3 * 512, {}, 1000, KOLVEX_STATE_OVERWRITTEN},
        {"third cluster taken", {12}, 3 * 512, {}, 1000, KOLVEX_STATE_PARTIAL},
        {"loop under a huge claim", {}, 0xFFFFFFFFull, {{10, 11}, {11, 10}}, 1000, KOLVEX_STATE_PARTIAL},
        {"past the medium", {}, 100 * 512, {}, 50, KOLVEX_STATE_NOT_RECOVERABLE},
        {"taken before the medium ends", {12}, 100 * 512, {}, 50, KOLVEX_STATE_PARTIAL},
        {"chain ends early", {}, 4 * 512, {{10, kChainEnd}}, 1000, KOLVEX_STATE_PARTIAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Space space;
        space.taken = c.taken;
        space.medium = c.medium;
        // Every case starts at cluster 10, so the taken sets refer to 10, 11 and 12.
        const ClaimedExtents claim = WalkChain(space, 10, c.size, Table(c.next));
        EXPECT_EQ(StateOfClaim(space, c.size, claim), c.state);
    }
}

// A cleared chain read around clusters in use is a guess: only a photo whose
// decoder reads the guess to its end is taken as whole.
TEST(ClaimState, GuessedOrderNeedsADecoder) {
    const std::string photo_path = test::FixturesDir() + "/claims/gap.jpg";
    const std::string photo = test::ReadFile(photo_path);
    if (photo.empty()) GTEST_SKIP() << "needs the claims fixtures (tools/make-claims-fixtures)";
    std::string broken = photo;
    // 64 bytes of 0xFF a third of the way in leave the size unchanged while the decode is meant to
    // fail.
    for (size_t i = broken.size() / 3; i < broken.size() / 3 + 64; ++i) broken[i] = char(0xFF);
    struct Case {
        const char* what;
        const std::string* bytes;
        const char* extension;
        uint8_t state;
    };
    const Case cases[] = {
        {"photo that decodes", &photo, "JPG", KOLVEX_STATE_INTACT},
        {"photo that does not", &broken, "JPG", KOLVEX_STATE_PARTIAL},
        {"no decoder for it", &photo, "BIN", KOLVEX_STATE_PARTIAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Space space;
        FoundFile file("", c.extension, u"", "", u"", uint32_t(c.bytes->size()), 0, 0x20, 10, 10, 0);
        ClaimedExtents claim = WalkChain(space, 10, file.size, Table({}));
        // Marking the order as a guess makes JudgeState's result depend on the bytes and the
        // extension, as the three cases expect.
        claim.guessed = true;
        // The bytes in the claimed order are read from the string held in memory.
        MemorySource reading(reinterpret_cast<const uint8_t*>(c.bytes->data()), c.bytes->size());
        EXPECT_EQ(JudgeState(space, file, claim, reading), c.state);
    }
}

}  // namespace
}  // namespace kolvex
