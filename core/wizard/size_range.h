// SPDX-License-Identifier: GPL-3.0-or-later
// The size choice typed on a command line: a named item or a FROM-TO range
// with a unit on either bound.
#pragma once

#include "core/recovery/catalogue.h"

#include <QString>
#include <QtGlobal>

namespace vormand {

// Larger sizes are refused: no volume holds such a file, and byte counts up
// to here stay exact in a double (JSON readers).
inline constexpr qint64 kLargestSizeBound = qint64(1) << 53;

enum class SizeRangeError { None, Syntax, TooLarge, Reversed };

struct SizeRangeResult {
    SizeRangeError error = SizeRangeError::None;
    SizeChoice choice;
    qint64 minBytes = 0;
    qint64 maxBytes = 0;  // 0: no upper bound
};

// "any", "small", "medium", "large", "0" to "3", or FROM-TO where each bound
// may carry k, m or g (optionally followed by b): "100k-150k", "1m-50m",
// "512k-2m". A unit on one bound only applies to both ("1-5m"); no unit at
// all means kilobytes. TO 0 means no upper bound. Digits are accumulated
// with saturation, so no input can wrap around.
SizeRangeResult ParseSizeRange(const QString& text);

}  // namespace vormand
