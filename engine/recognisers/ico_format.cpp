// SPDX-License-Identifier: GPL-3.0-or-later
// Windows icons: a directory of images, each a PNG or a bitmap without its
// file header; the file ends with the image that ends last.
#include <algorithm>

#include "recognisers/format_registry.h"
#include "recognisers/read_window.h"

namespace kolvex {

uint64_t MeasureIco(const ClusterContext& context, Measure&) {
    const ByteView& head = context.bytes;
    const uint32_t count = head.le16(4);
    const uint64_t directory_end = 6 + 16 * uint64_t(count);
    if (count == 0 || count > 64 || !head.has_range(0, directory_end)) return 0;
    uint64_t end = 0, first = UINT64_MAX;
    for (uint32_t i = 0; i < count; ++i) {
        const ByteView entry = head.sub(6 + 16 * size_t(i), 16);
        const uint16_t planes = entry.le16(4), bits = entry.le16(6);
        const uint64_t size = entry.le32(8), offset = entry.le32(12);
        if (entry.u8(3) != 0 || planes > 1 || size == 0 || offset < directory_end) return 0;
        switch (bits) {
        case 0: case 1: case 4: case 8: case 16: case 24: case 32: break;
        default: return 0;
        }
        end = std::max(end, offset + size);
        first = std::min(first, offset);
    }
    // The first image is a PNG or a 40-byte bitmap information header.
    ReadWindow window(context);
    uint8_t image[8];
    if (!window.skip(int64_t(first)) || !window.read(image, sizeof image)) return 0;
    const ByteView start(image, sizeof image);
    if (!start.equals(0, "\x89PNG\r\n\x1A\n", 8) && start.le32(0) != 40) return 0;
    return end;
}

}  // namespace kolvex
