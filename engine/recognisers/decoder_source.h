// SPDX-License-Identifier: GPL-3.0-or-later
// The bytes of a candidate image as its decoder sees them: read straight from
// the volume through the reader, starting at the candidate's cluster, never
// more than kMaxStream bytes and never past the volume's last cluster. The
// source remembers how far the decoder read; the reader is put back where it
// was when the source goes away.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "io/volume_reader.h"
#include "recognisers/plugin.h"

namespace kolvex {

class DecoderSource {
public:
    // What a decoder is ever told about: 20 MiB.
    static constexpr uint64_t kMaxStream = 20ull * 1024 * 1024;

    // The bytes from the context's cluster on.
    explicit DecoderSource(const ClusterContext& context);
    ~DecoderSource();
    DecoderSource(const DecoderSource&) = delete;
    DecoderSource& operator=(const DecoderSource&) = delete;

    // Bytes the decoder may read.
    uint64_t length() const { return length_; }
    // Fewer bytes than that: the decoder sees an end there.
    void Cap(uint64_t bytes) { length_ = std::min(length_, bytes); }
    // Copies up to n bytes from offset into destination; returns how many
    // (0 at the end, or when the volume cannot be read there).
    size_t ReadAt(uint64_t offset, void* destination, size_t n);
    // End of the furthest byte handed out so far.
    uint64_t high_water() const { return high_water_; }

private:
    VolumeReader& reader_;
    uint64_t saved_;
    uint64_t start_;
    uint64_t length_;
    uint64_t high_water_ = 0;
};

}  // namespace kolvex
