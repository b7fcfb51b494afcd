// SPDX-License-Identifier: GPL-3.0-or-later
// AMR speech (narrow and wide band) as phones store it: a magic line, then
// frames whose first byte's frame type gives their length. Nothing marks
// the last frame: the file ends where a byte is no frame header.
#include <algorithm>
#include <array>
#include <vector>

#include "recognisers/format_registry.h"
#include "recognisers/read_window.h"

namespace kolvex {
namespace {

// Frame lengths with their header byte by frame type; 0: not stored.
constexpr std::array<uint8_t, 16> kNarrow = {13, 14, 16, 18, 20, 21, 27, 32,
                                             6,  0,  0,  0,  0,  0,  0,  1};
constexpr std::array<uint8_t, 16> kWide = {18, 24, 33, 37, 41, 47, 51, 59,
                                           61, 6,  0,  0,  0,  0,  1,  1};
constexpr uint32_t kChunk = 16384;

}  // namespace

uint64_t MeasureAmr(const ClusterContext& context, Measure& measure) {
    const bool wide = context.bytes.equals(0, "#!AMR-WB\n", 9);
    if (!wide && !context.bytes.equals(0, "#!AMR\n", 6)) return 0;
    const std::array<uint8_t, 16>& lengths = wide ? kWide : kNarrow;
    ReadWindow window(context);
    const uint64_t available = window.limit() - (window.position() - window.offset());
    uint64_t end = wide ? 9 : 6, frames = 0;
    uint64_t readable = end;  // the bytes before it could be read
    uint8_t last = 0;
    std::vector<uint8_t> chunk;
    uint64_t chunk_at = 0;
    while (end < available) {
        if (end >= readable) {
            // The volume may end before the window does: shorter reads then.
            uint32_t n = uint32_t(std::min<uint64_t>({kChunk, available - end, window.largest_read()}));
            chunk.resize(n);
            while (n != 0 && !(window.skip(int64_t(end) - int64_t(window.offset())) &&
                               window.read(chunk.data(), n)))
                n /= 2;
            if (n == 0) break;
            chunk_at = end;
            readable = end + n;
        }
        const uint8_t h = chunk[size_t(end - chunk_at)];
        // The first bit is 0 in storage, so are the two padding bits. The
        // quality bit is set on every frame a recorder stores: a zero byte,
        // as in the slack after a file, is no frame.
        const uint8_t length = lengths[(h >> 3) & 15];
        if ((h & 0x87) != 0x04 || length == 0) break;
        end += length;
        last = length;
        ++frames;
    }
    // What was read ahead past the first byte that is no frame was not looked at.
    measure.walked = std::min(end + 1, readable);
    // A last frame cut by the volume's end is no frame.
    if (frames != 0 && end > readable) end -= last, --frames;
    return frames == 0 ? 0 : end;
}

}  // namespace kolvex
