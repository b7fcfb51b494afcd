// SPDX-License-Identifier: GPL-3.0-or-later
// A walk over many small records (audio frames, stream packets) through a
// ReadWindow, served from a read-ahead buffer: one system read per chunk
// instead of one per record. Reads and skips give the answers exact reads
// through the window would: the same limit, the same failures at the end of
// the volume.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "io/volume_reader.h"
#include "recognisers/read_window.h"

namespace kolvex {

class ReadAhead {
public:
    ReadAhead(ReadWindow& window, VolumeReader& reader)
        : window_(window),
          reader_(reader),
          start_(window.position() - window.offset()),
          position_(window.position()),
          chunk_(std::min<uint32_t>(kChunk, window.largest_read())) {}

    bool read(void* out, uint32_t n) {
        const uint64_t limit = window_.limit();
        if (position_ > limit || n > limit - position_) return false;
        if (position_ < buffer_start_ || position_ + n > buffer_start_ + buffer_length_) {
            if (n > chunk_) {
                reader_.Seek(int64_t(position_), 0);
                if (!window_.read(out, n)) return false;
                position_ += n;
                return true;
            }
            const uint32_t want = uint32_t(std::min<uint64_t>(chunk_, limit - position_));
            uint32_t got = 0;
            reader_.Seek(int64_t(position_), 0);
            reader_.Read(buffer_.data(), want, &got, false);
            buffer_start_ = position_;
            buffer_length_ = got;
            if (got < n) return false;
        }
        std::memcpy(out, buffer_.data() + (position_ - buffer_start_), n);
        position_ += n;
        return true;
    }

    bool skip(int64_t n) {
        const uint64_t limit = window_.limit();
        if (n >= 0) {
            if (position_ > limit || uint64_t(n) > limit - position_) return false;
        } else if (uint64_t(0) - uint64_t(n) > position_) {
            return false;
        }
        position_ += uint64_t(n);
        return true;
    }

    uint64_t offset() const { return position_ - start_; }

private:
    static constexpr uint32_t kChunk = 32768;

    ReadWindow& window_;
    VolumeReader& reader_;
    uint64_t start_;
    uint64_t position_;
    uint32_t chunk_;
    uint64_t buffer_start_ = 0;
    uint32_t buffer_length_ = 0;
    std::array<uint8_t, kChunk> buffer_;
};

}  // namespace kolvex
