// SPDX-License-Identifier: GPL-3.0-or-later
// The image copy's map in GNU ddrescue's format: what it accepts, what it
// writes, and how marking areas splits and merges blocks.
#include "core/recovery/rescue_map.h"

#include <gtest/gtest.h>

using namespace vormand;

namespace {

// Tests RescueMap, a sequence of positioned blocks with a RescueStatus each, covering a device of
// given size. Parse reads map text checked against that size. Set marks an area; Blocks, Bytes,
// ErrorAreas and TouchesUnread read the map back; Text writes it out for a parse round trip.
// kHeader holds comment lines and a status line with current position 0x1000, and each case
// appends block lines after it.
const char kHeader[] = "# Mapfile. Created by GNU ddrescue version 1.27\n# current_pos  current_status  current_pass\n"
                       "0x00001000     ?               1\n#      pos        size  status\n";

}  // namespace

TEST(RescueMap, ParsesWhatDdrescueWritesAndRefusesBrokenMaps) {
    struct Case {
        const char* blocks;
        bool ok;
    };
    // Against size 0x2000, blocks must start at 0 and follow each other with no gap or overlap.
    // Each must end within the size and carry a known status, and both numbers must be readable.
    const Case cases[] = {
        {"0x00000000  0x00001000  +\n0x00001000  0x00000200  -\n0x00001200  0x00000E00  ?\n", true},
        {"0x00000000  0x00001000  +\n", true},                               // the rest non-tried
        {"0x00000000  0x00001000  +\n0x00000800  0x00000800  -\n", false},  // overlap
        {"0x00000000  0x00000800  +\n0x00001000  0x00001000  -\n", false},  // gap
        {"0x00000000  0x00003000  +\n", false},                              // past the end
        {"0x00000000  0x00002000  x\n", false},                              // unknown status
        {"0x00000000  zz  +\n", false},
    };
    for (const Case& c : cases) {
        const std::optional<RescueMap> map = RescueMap::Parse(QByteArray(kHeader) + c.blocks, 0x2000);
        EXPECT_EQ(map.has_value(), c.ok) << c.blocks;
    }
    EXPECT_TRUE(RescueMap::Parse("0x0 + 1\n", 0x2000).has_value());  // a status line alone: all non-tried
    // Without a status line there is nothing to parse, and the map is refused.
    EXPECT_FALSE(RescueMap::Parse("# only comments\n", 0x2000).has_value());

    const RescueMap map = *RescueMap::Parse(QByteArray(kHeader) + cases[0].blocks, 0x2000);
    EXPECT_EQ(map.currentPos, 0x1000);
    EXPECT_EQ(map.Bytes(RescueStatus::Finished), 0x1000);
    EXPECT_EQ(map.Bytes(RescueStatus::BadSector), 0x200);
    // Worked: 0x1000 finished, 0x200 bad, and the rest, 0x2000 - 0x1200 = 0xE00, non-tried.
    EXPECT_EQ(map.Bytes(RescueStatus::NonTried), 0xE00);
}

TEST(RescueMap, MarkingSplitsMergesAndRoundTrips) {
    // A new map is one non-tried block of 0x10000 bytes, and each Set splits it.
    RescueMap map(0x10000);
    map.Set(0, 0x4000, RescueStatus::Finished);
    map.Set(0x4000, 0x200, RescueStatus::BadSector);
    map.Set(0x4200, 0x1000, RescueStatus::Finished);
    map.Set(0x8000, 0x200, RescueStatus::BadSector);
    map.Set(0x8200, 0x7E00, RescueStatus::Finished);
    // Finished, bad, finished to 0x5200, non-tried to 0x8000, bad, then finished to the end: six
    // blocks, two of them bad areas.
    ASSERT_EQ(map.Blocks().size(), 6u);
    EXPECT_EQ(map.ErrorAreas(), 2);
    // A retry that reads the bad sector joins its neighbours into one block.
    map.Set(0x4000, 0x200, RescueStatus::Finished);
    // Only adjacent blocks with the same status merge: 0x4000 + 0x200 + 0x1000 becomes one
    // finished block of 0x5200, which leaves four blocks.
    EXPECT_EQ(map.Blocks().size(), 4u);
    EXPECT_EQ(map.Blocks().front().size, 0x5200);
    // Any overlap with a block that is not finished counts. 0x5000 plus 0x1000 reaches the
    // non-tried block at 0x5200, and 0x80FF lies in the bad sector.
    EXPECT_TRUE(map.TouchesUnread(0x5000, 0x1000));   // the non-tried gap
    EXPECT_TRUE(map.TouchesUnread(0x80FF, 1));
    EXPECT_FALSE(map.TouchesUnread(0x0, 0x5200));
    // 0x8200 up to 0x8300 lies wholly in the finished tail.
    EXPECT_FALSE(map.TouchesUnread(0x8200, 0x100));

    // The two strings only feed the header. Parsing Text's output must give the same blocks in the
    // same order.
    const std::optional<RescueMap> again = RescueMap::Parse(map.Text(QStringLiteral("vormand-cli"), QStringLiteral("test")), 0x10000);
    ASSERT_TRUE(again.has_value());
    ASSERT_EQ(again->Blocks().size(), map.Blocks().size());
    for (size_t i = 0; i < map.Blocks().size(); ++i) {
        EXPECT_EQ(again->Blocks()[i].pos, map.Blocks()[i].pos);
        EXPECT_EQ(again->Blocks()[i].size, map.Blocks()[i].size);
        EXPECT_EQ(again->Blocks()[i].status, map.Blocks()[i].status);
    }
}
