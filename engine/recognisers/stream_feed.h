// SPDX-License-Identifier: GPL-3.0-or-later
// A compressed stream handed to its decoder chunk by chunk through a
// ReadWindow: only the decoder knows where the stream ends, and it says how
// much of the last chunk was its own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "recognisers/read_window.h"

namespace kolvex {

enum class Decoded : uint8_t { More, End, Broken };

// Hands the bytes from the candidate's offset `from` on to
// decode(data, n, taken) -> Decoded, which sets taken to the bytes of the
// chunk it consumed. The stream's length, or 0 when the decoder fails or the
// window ends first. walked grows to the furthest byte the decoder took.
template <typename Decode>
uint64_t FeedStream(ReadWindow& window, uint64_t from, uint64_t& walked, Decode&& decode) {
    if (!window.seek_to(from)) return 0;
    std::vector<uint8_t> chunk(32768);
    uint64_t fed = 0;
    for (;;) {
        const uint32_t n = window.read_some(chunk.data(), uint32_t(chunk.size()));
        if (n == 0) return 0;
        uint32_t taken = n;
        const Decoded step = decode(chunk.data(), n, taken);
        fed += std::min(taken, n);
        walked = std::max(walked, from + fed);
        if (step == Decoded::End) return fed;
        if (step == Decoded::Broken) return 0;
    }
}

}  // namespace kolvex
