// The length of a JPEG, TIFF or GIF candidate, found by decoding it from a
// DecoderSource: the end of the last byte the decoder consumed.
// Any decoder error or warning means "not an image" (size 0); none of them
// escapes as an exception or a jump, and nothing is printed.
#pragma once

#include <cstdint>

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
uint64_t TiffLengthByDecoding(DecoderSource& source, DecodedImage& image);
uint64_t GifLengthByDecoding(DecoderSource& source, DecodedImage& image);

}  // namespace kolvex
