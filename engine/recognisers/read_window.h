// SPDX-License-Identifier: GPL-3.0-or-later
// A recogniser's bounded view of the volume reader for one Recognize call.
// Nothing is read past cluster bound x cluster size; the reader is put back
// where it was when the window closes.
#pragma once

#include <cstdint>

#include "io/volume_reader.h"
#include "recognisers/plugin.h"

namespace kolvex {

class ReadWindow {
public:
    // Opened at the context's cluster.
    explicit ReadWindow(const ClusterContext& context);
    ~ReadWindow();
    ReadWindow(const ReadWindow&) = delete;
    ReadWindow& operator=(const ReadWindow&) = delete;

    // Exactly n bytes or failure; fails without reading past the limit.
    bool read(void* buffer, uint32_t n);
    // Up to n bytes, as many as the limit, the volume's end and one read
    // allow; 0 when nothing can be read.
    uint32_t read_some(void* buffer, uint32_t n);
    // Moves by n (may be negative); a failed skip leaves the position.
    bool skip(int64_t n);
    // Moves to `at` bytes from the candidate's start, as skip does.
    bool seek_to(uint64_t at) { return skip(int64_t(at) - int64_t(offset())); }
    // Exactly n bytes from `at` bytes past the candidate's start, or failure.
    bool read_at(uint64_t at, void* buffer, uint32_t n) { return seek_to(at) && read(buffer, n); }
    // Bytes of the candidate consumed so far.
    uint64_t offset() const { return reader_.Tell() - start_; }
    uint64_t position() const { return reader_.Tell(); }
    uint64_t limit() const { return limit_; }
    // The largest n that one read can take wherever the position is: the
    // reader fills whole sectors into its buffer.
    uint32_t largest_read() const;

private:
    VolumeReader& reader_;
    uint64_t limit_;
    uint64_t start_;
    uint64_t saved_;
};

}  // namespace kolvex
