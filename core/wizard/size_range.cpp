// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/wizard/size_range.h"

#include <QRegularExpression>

#include <limits>

namespace vormand {

using namespace Qt::StringLiterals;

namespace {

// Every overflowing digit run or product is pinned here; this lies far above kLargestSizeBound, so
// saturation always ends in TooLarge.
constexpr qint64 kSaturated = std::numeric_limits<qint64>::max();

qint64 SaturatingDigits(QStringView digits) {
    qint64 value = 0;
    for (const QChar c : digits) {
        const int digit = c.unicode() - u'0';
        // Checked before multiplying: value*10+digit stays within the maximum only while value ≤
        // (max-digit)/10; past that, the result is pinned instead of wrapping.
        if (value > (kSaturated - digit) / 10) return kSaturated;
        value = value * 10 + digit;
    }
    return value;
}

qint64 SaturatingProduct(qint64 value, qint64 unit) {
    // The same saturation applies to unit scaling; unit is always 2^10, 2^20 or 2^30 here, never
    // 0.
    return value > kSaturated / unit ? kSaturated : value * unit;
}

// 0 "k", 1 "m", 2 "g" as the size box numbers its units.
int UnitItem(QStringView letter) { return letter == u"g" ? 2 : letter == u"m" ? 1 : 0; }
qint64 UnitBytes(int item) { return qint64(1) << (10 * (item + 1)); }

}  // namespace

SizeRangeResult ParseSizeRange(const QString& text) {
    SizeRangeResult result;
    const QString value = text.trimmed().toLower();
    static const QStringList named = {u"any"_s, u"small"_s, u"medium"_s, u"large"_s};
    qsizetype item = named.indexOf(value);
    // A single digit 0 to 3 picks the named item at that position; larger digits fall through to
    // the range pattern and fail it.
    if (item < 0 && value.size() == 1 && value[0] >= u'0' && value[0] <= u'3') item = value[0].unicode() - u'0';
    if (item >= 0) {
        result.choice.item = static_cast<int>(item);
        // Byte bounds of named items are not fixed here: they come from BuildAdmissionSettings for
        // this choice with default format choices.
        const AdmissionSettings settings = BuildAdmissionSettings(FormatChoices(), result.choice);
        result.minBytes = settings.sizeMin;
        result.maxBytes = settings.sizeMax;
        return result;
    }
    // The text is already trimmed and lower-cased, so spaces matter only around the units and the
    // dash.
    static const QRegularExpression rangePattern(u"^(\\d+)\\s*(?:([kmg])b?)?\\s*-\\s*(\\d+)\\s*(?:([kmg])b?)?$"_s);
    const QRegularExpressionMatch match = rangePattern.match(value);
    if (!match.hasMatch()) {
        result.error = SizeRangeError::Syntax;
        return result;
    }
    QStringView fromUnit = match.capturedView(2);
    QStringView toUnit = match.capturedView(4);
    // A unit on one side is copied to the other; with none at all, UnitItem of an empty view gives
    // 0, kilobytes.
    if (fromUnit.isEmpty()) fromUnit = toUnit;
    if (toUnit.isEmpty()) toUnit = fromUnit;
    const int fromItem = UnitItem(fromUnit);
    const int toItem = UnitItem(toUnit);
    const qint64 fromBytes = SaturatingProduct(SaturatingDigits(match.capturedView(1)), UnitBytes(fromItem));
    const qint64 toBytes = SaturatingProduct(SaturatingDigits(match.capturedView(3)), UnitBytes(toItem));
    if (fromBytes > kLargestSizeBound || toBytes > kLargestSizeBound) {
        result.error = SizeRangeError::TooLarge;
        return result;
    }
    // TO 0 skips the order check; FROM equal to TO passes.
    if (toBytes != 0 && fromBytes > toBytes) {
        result.error = SizeRangeError::Reversed;
        return result;
    }
    // The size box has one unit for both bounds: the smaller one, in which
    // both bounds are whole numbers.
    const int unitItem = std::min(fromItem, toItem);
    // Example: "512k-2m" gives 524288 and 2097152 bytes, unit item 0, start 512, end 2048.
    result.choice.item = 4;
    result.choice.unitItem = unitItem;
    result.choice.start = fromBytes / UnitBytes(unitItem);
    result.choice.end = toBytes / UnitBytes(unitItem);
    result.minBytes = fromBytes;
    result.maxBytes = toBytes;
    return result;
}

}  // namespace vormand
