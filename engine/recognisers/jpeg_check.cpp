// SPDX-License-Identifier: GPL-3.0-or-later
#include "recognisers/jpeg_check.h"

#include <algorithm>
#include <cstring>

#include "recognisers/image_decoders.h"

namespace kolvex {

// Copies at most n bytes, fewer near the end of the buffer; an offset at or past the size gives 0,
// which the decoder reads as the end of the data.
size_t MemorySource::ReadAt(uint64_t offset, void* destination, size_t n) {
    if (offset >= size_) return 0;
    n = size_t(std::min<uint64_t>(n, size_ - offset));
    std::memcpy(destination, data_ + offset, n);
    return n;
}

// Decodes through the source's ReadAt and keeps only whether the decode completed and where it
// ended, dropping the width and height.
JpegCheck CheckJpeg(ByteSource& source) {
    const JpegReach reach = DecodeJpegReach(
        [&source](uint64_t offset, void* destination, size_t n) { return source.ReadAt(offset, destination, n); });
    return JpegCheck{reach.complete, reach.end};
}

}  // namespace kolvex
