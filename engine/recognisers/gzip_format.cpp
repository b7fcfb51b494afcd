// SPDX-License-Identifier: GPL-3.0-or-later
// gzip: members of a header, a deflate stream and a trailer holding the
// CRC-32 and length of what the stream inflates to. Members written right
// after one another (concatenated files, parallel compressors) are one file.
// zlib checks the header (method, reserved flags, header CRC) and the trailer.
#include <zlib.h>

#include <cstring>

#include "recognisers/format_registry.h"
#include "recognisers/stream_feed.h"
#include "recognisers/tar_header.h"

namespace kolvex {
namespace {

constexpr uint32_t kOut = 32768;
constexpr uint32_t kTarBlock = 512;

// The length of the member at `from`, or 0. The first kTarBlock bytes it
// inflates to go to `head` when given; `head_length` says how many there were.
uint64_t MemberLength(ReadWindow& window, uint64_t from, uint64_t& walked, uint8_t* head,
                      uint32_t& head_length) {
    z_stream s{};
    if (inflateInit2(&s, 16 + MAX_WBITS) != Z_OK) return 0;
    // Only the CRC and the length matter: the output is thrown away.
    std::vector<uint8_t> out(kOut);
    head_length = 0;
    const uint64_t length =
        FeedStream(window, from, walked, [&](const uint8_t* data, uint32_t n, uint32_t& taken) {
            s.next_in = const_cast<Bytef*>(data);
            s.avail_in = n;
            for (;;) {
                s.next_out = out.data();
                s.avail_out = kOut;
                const int r = inflate(&s, Z_NO_FLUSH);
                const uint32_t made = kOut - s.avail_out;
                if (head && head_length < kTarBlock) {
                    const uint32_t copy = std::min(made, kTarBlock - head_length);
                    std::memcpy(head + head_length, out.data(), copy);
                    head_length += copy;
                }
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
    return BytesAt(window, at, magic, sizeof magic) && std::memcmp(magic, "\x1F\x8B\x08", 3) == 0;
}

}  // namespace

uint64_t MeasureGzip(const ClusterContext& context, Measure& measure) {
    ReadWindow window(context);
    uint8_t head[kTarBlock];
    uint32_t head_length = 0;
    uint64_t end = MemberLength(window, 0, measure.walked, head, head_length);
    if (end == 0) return 0;
    if (head_length == kTarBlock && IsTarHeader(head)) measure.extension = "tar.gz";
    while (MemberStarts(window, end)) {
        uint32_t ignored = 0;
        const uint64_t next = MemberLength(window, end, measure.walked, nullptr, ignored);
        if (next == 0) break;
        end += next;
    }
    return end;
}

}  // namespace kolvex
