#include "recognisers/mp4_plugin.h"

#include <cstring>

#include "platform/byte_view.h"
#include "recognisers/read_window.h"

namespace kolvex {
namespace {

constexpr uint32_t Tag(const char (&t)[5]) {
    return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 |
           uint32_t(uint8_t(t[2])) << 8 | uint8_t(t[3]);
}

// ftyp, moov, mdat, free, skip, wide, pnot: one comparison per type on a
// word, since every cluster of the scan is asked.
[[gnu::always_inline]] inline bool IsAcceptedBox(const uint8_t* type) {
    switch (ByteView(type, 4).be32(0)) {
        case Tag("ftyp"):
        case Tag("moov"):
        case Tag("mdat"):
        case Tag("free"):
        case Tag("skip"):
        case Tag("wide"):
        case Tag("pnot"):
            return true;
        default:
            return false;
    }
}

// The end of the last whole box of an accepted type, or 0.
// Out of line, so that rejecting the other clusters stays cheap.
[[gnu::noinline]] uint64_t MeasureMp4(const ClusterContext& context) {
    ReadWindow window(context);
    uint8_t box[8];
    if (!window.read(box, sizeof box)) return 0;
    uint64_t size = 0;
    for (;;) {
        const uint32_t box_size = ByteView(box, sizeof box).be32(0);
        // Sizes 0 (to the end) and 1 (64-bit size follows) end the walk.
        if (!IsAcceptedBox(box + 4) || box_size < 8) break;
        if (!window.skip(int64_t(box_size) - 8)) break;
        size = window.offset();
        if (!window.read(box, sizeof box)) break;
    }
    return size;
}

}  // namespace

bool Mp4Plugin::RecognizeCandidate(const ClusterContext& context, RecogniseResult& result) {
    // The first box is judged from the buffer: a known type and a usable size.
    const ByteView view(context.data, context.available);
    if (!view.has_range(0, 8) || !IsAcceptedBox(context.data + 4) || view.be32(0) < 8)
        return true;
    return Report(context, result, MeasureMp4(context), "mp4");
}

}  // namespace kolvex
