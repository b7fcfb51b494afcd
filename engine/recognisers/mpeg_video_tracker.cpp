// SPDX-License-Identifier: GPL-3.0-or-later
#include "recognisers/mpeg_video_tracker.h"

#include <cstring>

namespace kolvex {
namespace {

constexpr uint64_t kMaxGap = 1 << 20;

enum class Code : uint8_t {
    Video,
    SequenceEnd,
    Foreign
};

// 00 picture, 01-AF slices, B2 user data, B3 sequence header, B5 extension,
// B8 group of pictures; B7 ends the sequence. B0, B1, B4, B6 and the system
// codes from B9 on belong to no video stream.
Code Classify(uint8_t c) {
    if (c <= 0xAF || c == 0xB2 || c == 0xB3 || c == 0xB5 || c == 0xB8) return Code::Video;
    if (c == 0xB7) return Code::SequenceEnd;
    return Code::Foreign;
}

}  // namespace

MpegVideoTracker::Outcome MpegVideoTracker::Scan(const uint8_t* data, size_t length,
                                                 uint64_t offset, uint32_t cluster_size) {
    if (!started_) last_code_ = offset + 4;
    started_ = true;
    // Coded data holds a start code at least every slice, one row of
    // macroblocks; far beyond the last one the bytes are someone else's.
    // Where the last slice ended cannot be known: the stream ends with the
    // cluster that holds its last start code.
    if (offset > last_code_ + kMaxGap) {
        end_ = cluster_size ? (last_code_ + cluster_size - 1) / cluster_size * cluster_size
                            : last_code_;
        return Outcome::Ended;
    }
    size_t i = 0;
    while (i < length) {
        if (awaiting_code_) {
            awaiting_code_ = false;
            // Zeros up to a cluster boundary and a sequence header right on
            // it: the stream ended in the slack and another begins.
            if (stuffed_ && data[i] == 0xB3 && cluster_size != 0 &&
                prefix_start_ % cluster_size == 0) {
                end_ = zero_run_start_;
                return Outcome::Ended;
            }
            const Code code = Classify(data[i]);
            if (code == Code::SequenceEnd) {
                end_ = offset + i + 1;
                return Outcome::Ended;
            }
            if (code == Code::Foreign) {
                // Another stream starting at a cluster boundary follows this
                // one; anywhere else the "sequence" was a piece of a
                // multiplexed stream.
                end_ = zero_run_start_;
                if (cluster_size != 0 && prefix_start_ % cluster_size == 0) return Outcome::Ended;
                return Outcome::Abandoned;
            }
            zeros_ = 0;
            last_code_ = offset + i + 1;
            ++i;
            continue;
        }
        if (zeros_ == 0) {
            // Coded data: straight on to the next zero byte.
            const void* zero = std::memchr(data + i, 0, length - i);
            if (!zero) return Outcome::Open;
            i = size_t(static_cast<const uint8_t*>(zero) - data);
            zero_run_start_ = offset + i;
            zeros_ = 1;
            ++i;
            continue;
        }
        const uint8_t c = data[i];
        if (c == 0) {
            // Stuffing never fills a whole cluster: this is free space.
            if (++zeros_ > cluster_size && cluster_size != 0) {
                end_ = zero_run_start_;
                return Outcome::Ended;
            }
        } else if (c == 1 && zeros_ >= 2) {
            awaiting_code_ = true;
            stuffed_ = zeros_ > 2;
            prefix_start_ = offset + i - 2;
        } else if (zeros_ >= 3) {
            end_ = zero_run_start_;
            return Outcome::Ended;
        } else {
            zeros_ = 0;
        }
        ++i;
    }
    return Outcome::Open;
}

}  // namespace kolvex
