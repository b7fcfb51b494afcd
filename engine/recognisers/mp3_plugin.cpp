// SPDX-License-Identifier: GPL-3.0-or-later
#include "recognisers/mp3_plugin.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_view.h"
#include "recognisers/read_ahead.h"
#include "recognisers/read_window.h"

namespace kolvex {
namespace {

// MPEG-1 Layer III; every frame is measured with these tables.
constexpr uint32_t kBitRates[16] = {0,      32000,  40000,  48000,  56000,  64000,  80000,  96000,
                                    112000, 128000, 160000, 192000, 224000, 256000, 320000, 0};
constexpr uint32_t kSampleRates[4] = {44100, 48000, 32000, 0};
constexpr uint32_t kFramesWithoutTag = 10;
constexpr uint8_t kFooterPresent = 0x10;

// Frame length from a frame header, 0 when the header is not one.
[[gnu::always_inline]] inline uint32_t FrameLength(const uint8_t* h) {
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return 0;
    const uint32_t bit_rate = kBitRates[h[2] >> 4];
    const uint32_t sample_rate = kSampleRates[(h[2] >> 2) & 3];
    if (bit_rate == 0 || sample_rate == 0) return 0;
    return 144 * bit_rate / sample_rate + ((h[2] >> 1) & 1);
}

// The end of the last frame or of the ID3v1 tag, or 0 for no more than
// kFramesWithoutTag frames and no tag.
uint64_t MeasureMp3(const ClusterContext& context, const char*&) {
    // The cluster must start with an ID3v2 tag or a frame header.
    if (context.bytes.size() < 4) return 0;
    const bool id3 = context.bytes.equals(0, "ID3", 3);
    if (!id3 && FrameLength(context.bytes.data()) == 0) return 0;

    ReadWindow window(context);
    uint8_t head[10];
    if (!window.read(head, sizeof head)) return 0;
    if (id3) {
        if ((head[6] | head[7] | head[8] | head[9]) & 0x80) return 0;
        const uint64_t tag = uint64_t(head[6]) << 21 | uint64_t(head[7]) << 14 |
                             uint64_t(head[8]) << 7 | head[9];
        if (tag > window.limit()) return 0;
        // Only an ID3v2.4 tag can carry a 10-byte footer, and it says so.
        uint64_t tag_end = 10 + tag;
        if (head[3] >= 4 && (head[5] & kFooterPresent)) tag_end += 10;
        const uint64_t start = window.position() - window.offset();
        if (start > window.limit() || tag_end > window.limit() - start) return 0;
        window.seek_to(tag_end);
    } else {
        window.skip(-int64_t(sizeof head));
    }

    ReadAhead walk(window, context.reader);
    uint64_t size = 0;
    uint32_t frames = 0;
    uint8_t h[4];
    if (!walk.read(h, sizeof h)) return 0;
    for (;;) {
        if (std::memcmp(h, "TAG", 3) == 0) {
            walk.skip(124);
            return walk.offset();
        }
        const uint32_t length = FrameLength(h);
        if (length == 0) break;
        // A short frame still moves on; the next read decides.
        walk.skip(int64_t(length) - 4);
        size = walk.offset();
        ++frames;
        if (!walk.read(h, sizeof h)) break;
    }
    return frames > kFramesWithoutTag ? size : 0;
}

}  // namespace

// An ID3v2 tag or a frame header starts the file.
Mp3Plugin::Mp3Plugin(ScanCallback callback, intptr_t user)
    : Plugin(callback, user, kind::kMp3, FirstBytes{'I', 0xFF}) {}

bool Mp3Plugin::RecognizeCandidate(const ClusterContext& context, RecogniseResult& result) {
    const bool frame = context.bytes.u8(0) == 0xFF;
    if (frame && context.cluster >= inside_from_ && context.cluster < inside_until_) return true;
    const char* extension = "mp3";
    const uint64_t size = MeasureMp3(context, extension);
    if (size != 0 && context.cluster_size != 0) {
        inside_from_ = context.cluster + 1;
        const uint64_t end = context.cluster + (size + context.cluster_size - 1) / context.cluster_size;
        inside_until_ = uint32_t(std::min<uint64_t>(end, UINT32_MAX));
    }
    return Report(context, result, size, extension);
}

}  // namespace kolvex
