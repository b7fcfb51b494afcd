// SPDX-License-Identifier: GPL-3.0-or-later
// The length of a JPEG, TIFF or GIF candidate, found by decoding it from a
// DecoderSource: the end of the last byte the decoder consumed.
// Any decoder error or warning means "not an image" (size 0); none of them
// escapes as an exception or a jump, and nothing is printed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "recognisers/decoder_source.h"

namespace kolvex {

// What the scan callback's first argument points to for a decoded image,
// valid only during that call.
struct DecodedImage {
    const char* format = nullptr;  // "jpg", "tif" or "gif"
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t frames = 0;  // directories of a TIFF, images of a GIF, 1 for a JPEG
};

uint64_t JpegLengthByDecoding(DecoderSource& source, DecodedImage& image);

// How far a JPEG's entropy data decodes, the bytes read through read(offset,
// destination, n) (0 at the end): complete when every scan decoded and the
// end marker was reached; end is then the image's length, else where the
// decode stopped.
struct JpegReach {
    bool complete = false;
    uint64_t end = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};
JpegReach DecodeJpegReach(const std::function<size_t(uint64_t, void*, size_t)>& read);
uint64_t TiffLengthByDecoding(DecoderSource& source, DecodedImage& image);
uint64_t GifLengthByDecoding(DecoderSource& source, DecodedImage& image);

}  // namespace kolvex
