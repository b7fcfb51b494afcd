// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/wizard/size_range.h"

#include <gtest/gtest.h>

using namespace vormand;
using namespace Qt::StringLiterals;

namespace {

// Binary units: every bound below is a multiple of 1024.
constexpr qint64 K = 1024;
constexpr qint64 M = 1024 * K;
constexpr qint64 G = 1024 * M;

// A maxBytes of 0 means no upper bound; both bounds are checked only when error is None.
struct Case {
    const char* text;
    SizeRangeError error;
    qint64 minBytes;
    qint64 maxBytes;
};

TEST(SizeRange, ParsesItemsAndRangesIntoExactByteBounds) {
    // 8388608 is 2^23, so 8388608g is 2^23 x 2^30 = 2^53 bytes, the top accepted bound, and one
    // more gigabyte is TooLarge. 17179869184g is 2^34 x 2^30 = 2^64, which would wrap to 0 in 64
    // bits.
    const Case cases[] = {
        {"any", SizeRangeError::None, 0, 0},
        {"Medium", SizeRangeError::None, M, 5 * M},
        {"3", SizeRangeError::None, 5 * M, 0},
        {"100k-150k", SizeRangeError::None, 100 * K, 150 * K},
        {"1m-50m", SizeRangeError::None, M, 50 * M},
        {"1-5m", SizeRangeError::None, M, 5 * M},          // one unit applies to both
        {"100k-200", SizeRangeError::None, 100 * K, 200 * K},
        {"512k-2m", SizeRangeError::None, 512 * K, 2 * M},  // mixed units
        {"1g-0", SizeRangeError::None, G, 0},               // TO 0: no upper bound
        {"10-0k", SizeRangeError::None, 10 * K, 0},
        {"0-4", SizeRangeError::None, 0, 4 * K},            // no unit: kilobytes
        {" 2 MB - 3mb ", SizeRangeError::None, 2 * M, 3 * M},
        {"8388608g-0", SizeRangeError::None, qint64(1) << 53, 0},  // the largest bound
        {"8388609g-0", SizeRangeError::TooLarge, 0, 0},
        {"1-9999999999999k", SizeRangeError::TooLarge, 0, 0},
        // Would wrap a signed 64-bit product around to a small or negative bound.
        {"0-17179869184g", SizeRangeError::TooLarge, 0, 0},
        {"0-99999999999999999999999999g", SizeRangeError::TooLarge, 0, 0},
        {"5m-1m", SizeRangeError::Reversed, 0, 0},
        {"5-x", SizeRangeError::Syntax, 0, 0},
        {"-5m", SizeRangeError::Syntax, 0, 0},
        {"1t-2t", SizeRangeError::Syntax, 0, 0},
        {"1.5m-2m", SizeRangeError::Syntax, 0, 0},
        {"", SizeRangeError::Syntax, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const SizeRangeResult result = ParseSizeRange(QString::fromUtf8(c.text));
        EXPECT_EQ(result.error, c.error);
        // A failed parse is checked only for its error kind.
        if (c.error != SizeRangeError::None) continue;
        EXPECT_EQ(result.minBytes, c.minBytes);
        EXPECT_EQ(result.maxBytes, c.maxBytes);
        // The size box's choice admits exactly the same range.
        const AdmissionSettings settings = BuildAdmissionSettings(FormatChoices(), result.choice);
        EXPECT_EQ(settings.sizeMin, c.minBytes);
        EXPECT_EQ(settings.sizeMax, c.maxBytes);
    }
}

}  // namespace
