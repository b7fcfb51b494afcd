// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a JPEG's bytes decode from the first marker to the end of the
// image, and how far the decoder got when they do not. Used to tell a right
// join of pieces from a wrong one.
#pragma once

#include <cstdint>

#include "io/fragment_reader.h"

namespace kolvex {

struct JpegCheck {
    bool complete = false;  // every scan decoded and the end marker reached
    uint64_t end = 0;       // length of the image when complete, else where the decode stopped
};

JpegCheck CheckJpeg(ByteSource& source);

// A ByteSource over bytes in memory (tests and fuzzers).
class MemorySource final : public ByteSource {
public:
    MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint64_t length() const override { return size_; }
    size_t ReadAt(uint64_t offset, void* destination, size_t n) override;

private:
    const uint8_t* data_;
    size_t size_;
};

}  // namespace kolvex
