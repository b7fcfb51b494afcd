// SPDX-License-Identifier: GPL-3.0-or-later
// WebP: a RIFF form "WEBP" whose first chunk is a lossy (VP8), lossless
// (VP8L) or extended (VP8X) image; the RIFF header gives the length.
#include "recognisers/format_registry.h"

namespace kolvex {

uint64_t MeasureWebp(const ClusterContext& context, Measure&) {
    const ByteView& head = context.bytes;
    const uint64_t size = uint64_t(head.le32(4)) + 8;
    const bool simple = head.equals(12, "VP8 ", 4) || head.equals(12, "VP8L", 4);
    if (!simple && !head.equals(12, "VP8X", 4)) return 0;
    // A simple file is its one chunk, padded to an even length.
    const uint64_t chunk = uint64_t(head.le32(16));
    if (simple && 20 + chunk + (chunk & 1) != size) return 0;
    if (simple && chunk == 0) return 0;
    if (!simple && (chunk != 10 || size < 30)) return 0;
    return size;
}

}  // namespace kolvex
