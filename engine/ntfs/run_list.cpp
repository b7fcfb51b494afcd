// SPDX-License-Identifier: GPL-3.0-or-later
#include "ntfs/run_list.h"

namespace kolvex {

// Each header byte gives in its low nibble the width of the run's length field and in its high
// nibble the width of its signed offset field. Both fields are little-endian and follow the header
// directly.
RunListDecoder::Step RunListDecoder::Next(DataRun& run) {
    if (corrupt_) return Step::Corrupt;
    if (position_ >= bytes_.size()) {
        // No terminator before the attribute's end.
        corrupt_ = true;
        return Step::Corrupt;
    }
    const uint8_t header = bytes_.u8(position_);
    if (header == 0) return Step::End;
    const size_t length_bytes = header & 0x0F;
    const size_t offset_bytes = header >> 4;
    if (length_bytes > 8 || offset_bytes > 8 ||
        !bytes_.has_range(position_ + 1, length_bytes + offset_bytes)) {
        corrupt_ = true;
        return Step::Corrupt;
    }
    size_t p = position_ + 1;
    uint64_t length = 0;
    for (size_t i = 0; i < length_bytes; ++i) length |= uint64_t(bytes_.u8(p + i)) << (8 * i);
    p += length_bytes;

    run = DataRun{};
    run.length = length;
    if (offset_bytes == 0) {
        // No offset: the run has no clusters on disk.
        run.sparse = true;
        // A sparse run reports the current cluster but leaves lcn_ as it is, so the next run's
        // offset still counts from the last run that has clusters.
        run.lcn = lcn_;
    } else {
        uint64_t raw = 0;
        for (size_t i = 0; i < offset_bytes; ++i) raw |= uint64_t(bytes_.u8(p + i)) << (8 * i);
        int64_t delta;
        // Sign extension: with offset_bytes 1 and raw 0xF0, bit 7 is set, the upper bits are
        // filled, and delta is -16, a start 16 clusters before the previous run.
        if (offset_bytes < 8 && (raw >> (8 * offset_bytes - 1) & 1)) {
            raw |= ~uint64_t(0) << (8 * offset_bytes);
        }
        delta = int64_t(raw);
        int64_t next;
        if (!checked_add(lcn_, delta, next) || next < 0) {
            corrupt_ = true;
            return Step::Corrupt;
        }
        lcn_ = next;
        run.lcn = next;
    }
    // position_ moves only on success, so after Corrupt it still points at the header that failed.
    position_ = p + offset_bytes;
    return Step::Run;
}

}  // namespace kolvex
