// SPDX-License-Identifier: GPL-3.0-or-later
// gzip: members of a header, a deflate stream and a trailer holding the
// CRC-32 and length of what the stream inflates to. Members written right
// after one another (concatenated files, parallel compressors) are one file.
// zlib checks the header (method, reserved flags, header CRC) and the trailer.
#include <zlib.h>

#include <cstring>
#include <vector>

#include "recognisers/format_registry.h"
#include "recognisers/stream_feed.h"

namespace kolvex {
namespace {

constexpr uint32_t kOut = 32768;

// The length of the member at `from`, or 0.
uint64_t MemberLength(ReadWindow& window, uint64_t from, uint64_t& walked) {
    z_stream s{};
    if (inflateInit2(&s, 16 + MAX_WBITS) != Z_OK) return 0;
    // Only the CRC and the length matter: the output is thrown away.
    std::vector<uint8_t> out(kOut);
    const uint64_t length =
        FeedStream(window, from, walked, [&](const uint8_t* data, uint32_t n, uint32_t& taken) {
            s.next_in = const_cast<Bytef*>(data);
            s.avail_in = n;
            for (;;) {
                s.next_out = out.data();
                s.avail_out = kOut;
                const int r = inflate(&s, Z_NO_FLUSH);
                taken = n - s.avail_in;
                if (r == Z_STREAM_END) return Decoded::End;
                if (r == Z_BUF_ERROR && s.avail_in == 0) return Decoded::More;
                if (r != Z_OK) return Decoded::Broken;
                if (s.avail_in == 0 && s.avail_out != 0) return Decoded::More;
            }
        });
    inflateEnd(&s);
    return length;
}

bool MemberStarts(ReadWindow& window, uint64_t at) {
    uint8_t magic[3];
    return window.read_at(at, magic, sizeof magic) && std::memcmp(magic, "\x1F\x8B\x08", 3) == 0;
}

}  // namespace

uint64_t MeasureGzip(const ClusterContext& context, Measure& measure) {
    ReadWindow window(context);
    uint64_t end = MemberLength(window, 0, measure.walked);
    if (end == 0) return 0;
    while (MemberStarts(window, end)) {
        const uint64_t next = MemberLength(window, end, measure.walked);
        if (next == 0) break;
        end += next;
    }
    return end;
}

}  // namespace kolvex
