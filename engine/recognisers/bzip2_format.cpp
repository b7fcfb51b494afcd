// SPDX-License-Identifier: GPL-3.0-or-later
// bzip2: "BZh" and the block size, then blocks up to the end-of-stream
// marker and the stream's CRC; the blocks are bit-aligned, so only libbz2
// finds where a stream ends. Streams written right after one another (as
// parallel compressors write them) are one file.
#include <bzlib.h>

#include <cstring>
#include <vector>

#include "recognisers/format_registry.h"
#include "recognisers/stream_feed.h"

namespace kolvex {
namespace {

constexpr uint32_t kOut = 65536;

// "BZh", a block size of 1 to 9 hundred kilobytes, then a block or the end.
bool StreamStarts(ReadWindow& window, uint64_t at) {
    uint8_t h[10];
    if (!window.read_at(at, h, sizeof h)) return false;
    return std::memcmp(h, "BZh", 3) == 0 && h[3] >= '1' && h[3] <= '9' &&
           (std::memcmp(h + 4, "\x31\x41\x59\x26\x53\x59", 6) == 0 ||
            std::memcmp(h + 4, "\x17\x72\x45\x38\x50\x90", 6) == 0);
}

uint64_t StreamLength(ReadWindow& window, uint64_t from, uint64_t& walked) {
    bz_stream s{};
    if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) return 0;
    std::vector<char> out(kOut);
    const uint64_t length =
        FeedStream(window, from, walked, [&](const uint8_t* data, uint32_t n, uint32_t& taken) {
            s.next_in = const_cast<char*>(reinterpret_cast<const char*>(data));
            s.avail_in = n;
            for (;;) {
                s.next_out = out.data();
                s.avail_out = kOut;
                const unsigned before = s.avail_in;
                const int r = BZ2_bzDecompress(&s);
                taken = n - s.avail_in;
                if (r == BZ_STREAM_END) return Decoded::End;
                if (r != BZ_OK) return Decoded::Broken;
                if (s.avail_in == 0 && s.avail_out != 0) return Decoded::More;
                // Room for output and input left, yet nothing taken or made.
                if (s.avail_in == before && s.avail_out == kOut) return Decoded::Broken;
            }
        });
    BZ2_bzDecompressEnd(&s);
    return length;
}

}  // namespace

uint64_t MeasureBzip2(const ClusterContext& context, Measure& measure) {
    ReadWindow window(context);
    uint64_t end = 0;
    while (StreamStarts(window, end)) {
        const uint64_t next = StreamLength(window, end, measure.walked);
        if (next == 0) break;
        end += next;
    }
    return end;
}

}  // namespace kolvex
