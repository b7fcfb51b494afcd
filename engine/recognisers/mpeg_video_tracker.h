// SPDX-License-Identifier: GPL-3.0-or-later
// Follows an MPEG-1/2 video elementary stream across the clusters of a
// candidate file. Encoders often write no sequence end code, so the stream
// also ends before the first bytes that cannot be part of it: a run of three
// zero bytes that leads to no start code (coded data never holds one), or a
// start code that no video stream uses, or a megabyte without any start
// code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kolvex {

class MpegVideoTracker {
public:
    enum class Outcome : uint8_t {
        Open,       // the stream goes on past these bytes
        Ended,      // end() is the stream's length
        Abandoned   // what looked like a stream is part of something else
    };

    void Reset() { *this = MpegVideoTracker(); }
    // The next bytes of the candidate, `offset` bytes after its first byte.
    Outcome Scan(const uint8_t* data, size_t length, uint64_t offset, uint32_t cluster_size);
    uint64_t end() const { return end_; }
    // Whether the file is still being followed (a begin marker inside it is
    // no new file).
    bool inside() const { return started_; }

private:
    bool started_ = false;
    bool awaiting_code_ = false;
    bool stuffed_ = false;        // zeros beyond the start code's own two
    uint32_t zeros_ = 0;          // zero bytes just before the position
    uint64_t zero_run_start_ = 0;
    uint64_t prefix_start_ = 0;   // of the start code being read
    uint64_t last_code_ = 0;      // just past the last video start code
    uint64_t end_ = 0;
};

}  // namespace kolvex
