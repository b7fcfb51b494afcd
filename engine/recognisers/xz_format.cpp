// SPDX-License-Identifier: GPL-3.0-or-later
// xz: a stream header, blocks, the index and a footer ending in "YZ"; what
// the blocks hold is only known by decoding them. Streams may follow one
// another, with zero padding in multiples of four bytes between them; the
// padding belongs to the file only when a next stream proves it.
#include <lzma.h>

#include <cstring>
#include <vector>

#include "recognisers/format_registry.h"
#include "recognisers/stream_feed.h"

namespace kolvex {
namespace {

constexpr uint32_t kOut = 65536;
// xz -9 needs 65 MiB to decode; a header asking for far more is no file
// worth that much memory per start.
constexpr uint64_t kMemoryLimit = 256ull << 20;
constexpr uint8_t kMagic[6] = {0xFD, '7', 'z', 'X', 'Z', 0x00};

uint64_t StreamLength(ReadWindow& window, uint64_t from, uint64_t& walked) {
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_stream_decoder(&s, kMemoryLimit, 0) != LZMA_OK) return 0;
    std::vector<uint8_t> out(kOut);
    const uint64_t length =
        FeedStream(window, from, walked, [&](const uint8_t* data, uint32_t n, uint32_t& taken) {
            s.next_in = data;
            s.avail_in = n;
            for (;;) {
                s.next_out = out.data();
                s.avail_out = kOut;
                const lzma_ret r = lzma_code(&s, LZMA_RUN);
                taken = n - uint32_t(s.avail_in);
                if (r == LZMA_STREAM_END) return Decoded::End;
                if (r != LZMA_OK) return Decoded::Broken;
                if (s.avail_in == 0 && s.avail_out != 0) return Decoded::More;
            }
        });
    lzma_end(&s);
    uint8_t footer_magic[2];
    if (length < 12 + 12 || !window.read_at(from + length - 2, footer_magic, 2) ||
        std::memcmp(footer_magic, "YZ", 2) != 0)
        return 0;
    return length;
}

// Where the next stream starts after the zero words at `end`, or 0 when
// no stream follows. Zeros up to a cluster's start are what a volume holds
// between two files: a stream there is a file of its own.
uint64_t NextStream(ReadWindow& window, uint64_t end, uint32_t cluster_size, uint64_t& walked) {
    uint64_t at = end;
    uint8_t word[4];
    while (window.read_at(at, word, 4) && std::memcmp(word, "\0\0\0\0", 4) == 0) at += 4;
    if (at != end && cluster_size != 0 && at % cluster_size == 0) return 0;
    walked = std::max(walked, at);
    uint8_t magic[sizeof kMagic];
    const bool stream = window.read_at(at, magic, sizeof magic) &&
                        std::memcmp(magic, kMagic, sizeof kMagic) == 0;
    return stream ? at : 0;
}

}  // namespace

uint64_t MeasureXz(const ClusterContext& context, Measure& measure) {
    ReadWindow window(context);
    uint64_t end = StreamLength(window, 0, measure.walked);
    if (end == 0) return 0;
    for (;;) {
        const uint64_t next = NextStream(window, end, context.cluster_size, measure.walked);
        if (next == 0) break;
        const uint64_t length = StreamLength(window, next, measure.walked);
        if (length == 0) break;
        end = next + length;
    }
    return end;
}

}  // namespace kolvex
