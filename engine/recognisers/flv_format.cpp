// SPDX-License-Identifier: GPL-3.0-or-later
// FLV: a 9-byte header, then tags, each followed by its own length; the file
// ends after the last tag whose trailing length agrees with its header.
#include "recognisers/format_registry.h"
#include "recognisers/read_window.h"

namespace kolvex {
namespace {

constexpr uint32_t kHeader = 9;
constexpr uint32_t kTagHead = 11;  // type, data size, time stamp, stream id
constexpr uint32_t kTrailer = 4;   // the previous tag's size

bool KnownTag(uint8_t type) { return type == 8 || type == 9 || type == 18; }

}  // namespace

uint64_t MeasureFlv(const ClusterContext& context, Measure& measure) {
    ReadWindow window(context);
    uint8_t head[kHeader + kTrailer];
    if (!window.read(head, sizeof head)) return 0;
    const ByteView header(head, sizeof head);
    // Flags: audio 0x04, video 0x01, the rest reserved; no tag before the first.
    if ((head[4] & ~0x05) != 0 || header.be32(5) != kHeader || header.be32(9) != 0) return 0;
    uint64_t end = 0;
    for (;;) {
        uint8_t tag[kTagHead];
        if (!window.read(tag, sizeof tag)) break;
        const uint32_t data = uint32_t(tag[1]) << 16 | uint32_t(tag[2]) << 8 | tag[3];
        // The stream id is always 0.
        if (!KnownTag(tag[0]) || tag[8] != 0 || tag[9] != 0 || tag[10] != 0 ||
            !window.skip(int64_t(data)))
            break;
        uint8_t trailer[kTrailer];
        if (!window.read(trailer, sizeof trailer) ||
            ByteView(trailer, sizeof trailer).be32(0) != kTagHead + data)
            break;
        end = window.offset();
    }
    measure.walked = window.offset();
    return end;
}

}  // namespace kolvex
