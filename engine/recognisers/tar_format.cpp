// SPDX-License-Identifier: GPL-3.0-or-later
// tar archives (POSIX ustar, GNU and pax): header blocks whose checksums
// hold, each followed by its member's blocks, up to the two zero blocks
// that end the archive and the zeros that fill its last record.
#include "recognisers/format_registry.h"
#include "recognisers/read_window.h"

namespace kolvex {
namespace {

constexpr uint32_t kBlock = 512;
// tar writes whole records of 20 blocks unless told otherwise.
constexpr uint64_t kRecord = 20 * kBlock;

bool AllZero(const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

// An octal field (blanks or NULs around the digits), or GNU's base-256 form
// with the high bit of its first byte set.
bool Number(const uint8_t* field, size_t n, uint64_t& value) {
    value = 0;
    if (field[0] & 0x80) {
        if (field[0] & 0x40) return false;  // negative
        value = field[0] & 0x3F;
        for (size_t i = 1; i < n; ++i) {
            if (value >> 54) return false;  // no member of a real archive is that long
            value = value << 8 | field[i];
        }
        return true;
    }
    size_t i = 0;
    while (i < n && field[i] == ' ') ++i;
    size_t digits = 0;
    for (; i < n && field[i] >= '0' && field[i] <= '7'; ++i, ++digits) value = value << 3 | uint64_t(field[i] - '0');
    for (; i < n; ++i)
        if (field[i] != ' ' && field[i] != 0) return false;
    return digits > 0 && digits <= 21;
}

bool ChecksumHolds(const uint8_t* header) {
    uint64_t stored = 0;
    if (!Number(header + 148, 8, stored)) return false;
    uint64_t sum = 0;
    for (uint32_t i = 0; i < kBlock; ++i) sum += (i >= 148 && i < 156) ? uint8_t(' ') : header[i];
    return sum == stored;
}

}  // namespace

uint64_t MeasureTar(const ClusterContext& context, Measure& measure) {
    ReadWindow window(context);
    uint8_t block[kBlock];
    for (bool first = true;; first = false) {
        if (!window.read(block, kBlock)) break;
        measure.walked = window.offset();
        if (AllZero(block, kBlock)) {
            if (first || !window.read(block, kBlock) || !AllZero(block, kBlock)) break;
            uint64_t end = window.offset();
            while (end % kRecord != 0 && window.read(block, kBlock) && AllZero(block, kBlock)) end = window.offset();
            measure.walked = end;
            return end;
        }
        uint64_t size = 0;
        if (!ChecksumHolds(block) || !Number(block + 124, 12, size)) break;
        // Links, folders and devices carry no data whatever their size field says.
        const uint8_t type = block[156];
        if (type == '1' || type == '2' || type == '3' || type == '4' || type == '5' || type == '6') size = 0;
        const uint64_t data = (size + kBlock - 1) / kBlock * kBlock;
        if (data > window.limit() - window.position() || !window.skip(int64_t(data))) break;
    }
    return 0;
}

}  // namespace kolvex
