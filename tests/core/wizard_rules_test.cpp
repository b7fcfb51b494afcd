// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/wizard/wizard_rules.h"

#include <gtest/gtest.h>

namespace vormand {
namespace {

TEST(WizardRules, GroupStateAndRangeCorrection) {
    EXPECT_EQ(GroupCheckState(0, 7), 0);
    EXPECT_EQ(GroupCheckState(6, 7), 1);
    EXPECT_EQ(GroupCheckState(7, 7), 2);

    struct Case {
        SizeRange in;
        int lastChange;
        SizeRange out;
    };
    const Case cases[] = {
        {{5, 3}, 1, {5, 6}},   // end changed: end follows the start
        {{5, 3}, 2, {2, 3}},   // start changed: start goes below the end
        {{5, 1}, 1, {5, 6}},
        {{1, 9}, 2, {1, 9}},   // ordered: untouched
        {{0, 0}, 2, {0, 1}},   // a negative start raised to 0 still leaves a range
        {{-4, -2}, 1, {0, 1}},
    };
    for (const Case& c : cases) {
        const SizeRange r = CorrectSizeRange(c.in, c.lastChange);
        EXPECT_EQ(r.start, c.out.start) << c.in.start << ".." << c.in.end;
        EXPECT_EQ(r.end, c.out.end) << c.in.start << ".." << c.in.end;
    }
}

}  // namespace
}  // namespace vormand
