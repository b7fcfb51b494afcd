// SPDX-License-Identifier: GPL-3.0-or-later
// Decoder of the data runs of a non-resident NTFS attribute.
#pragma once

#include <cstdint>

#include "platform/byte_view.h"

namespace kolvex {

// One run: length clusters starting at cluster lcn, or a sparse run (no
// clusters on disk; it reads as zeros).
struct DataRun {
    uint64_t length = 0;
    int64_t lcn = 0;
    bool sparse = false;
};

class RunListDecoder {
public:
    enum class Step { Run, End, Corrupt };

    // bytes: from the run list's first byte to the end of its attribute.
    explicit RunListDecoder(ByteView bytes) : bytes_(bytes) {}

    // Run: run holds the next run. End: the terminating zero byte.
    // Corrupt: the list runs past its attribute, a field is wider than eight
    // bytes, or the cluster number leaves the range 0..2^63-1; the decoder
    // then stays at Corrupt.
    Step Next(DataRun& run);

    // Offset of the next header byte within the bytes given.
    size_t position() const { return position_; }

private:
    ByteView bytes_;
    size_t position_ = 0;
    int64_t lcn_ = 0;
    bool corrupt_ = false;
};

}  // namespace kolvex
