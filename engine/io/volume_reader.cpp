// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/volume_reader.h"

#include <cstring>

namespace kolvex {

// Example: a request of 1000 with 512-byte sectors gives a capacity of 1024. A zero request, or a
// buffer that could not be allocated, leaves capacity 0, and every later miss then fails.
VolumeReader::VolumeReader(const FileHandle* handle, const ClusterMap* clusters,
                           uint64_t requested_size, uint64_t base)
    : handle_(handle), clusters_(clusters), position_(base), base_(base) {
    uint64_t cap = requested_size;
    if (clusters && clusters->SectorBytes()) {
        const uint64_t s = clusters->SectorBytes();
        cap = (requested_size + s - 1) / s * s;
    }
    if (cap > 0 && cap <= SIZE_MAX) {
        buffer_ = PageBuffer(size_t(cap));
        if (buffer_.size() != 0) capacity_ = cap;
    }
}

uint64_t VolumeReader::Seek(int64_t offset, int whence) {
    // The offset is added as unsigned, so a negative one with whence 1 moves back by wrapping. The
    // result is always relative to base.
    if (whence == 0) position_ = base_ + uint64_t(offset);
    else if (whence == 1) position_ += uint64_t(offset);
    return position_ - base_;
}

uint64_t VolumeReader::SeekCluster(uint32_t cluster) {
    // Without a cluster map the position stays where it is.
    if (!clusters_) return Tell();
    return Seek(int64_t(clusters_->DataClusterOffset(cluster)), 0);
}

bool VolumeReader::Read(void* destination, uint32_t length, uint32_t* out_count, bool fill) {
    uint32_t dummy = 0;
    uint32_t& count = out_count ? *out_count : dummy;
    count = 0;
    const uint64_t a = position_;

    // Hit: served from the window.
    if (window_length_ != 0 && a >= window_start_ && a - window_start_ < window_length_ &&
        length < window_length_ - (a - window_start_)) {
        // Because the test is strict, a read reaching exactly the window's end is not a hit and
        // goes to the volume. With a null destination only a read at the window's start is served,
        // since the bytes must already sit at the buffer's first byte.
        const uint64_t off = a - window_start_;
        if (destination) {
            if (off + length > capacity_) return false;
            std::memcpy(destination, buffer_.data() + off, length);
        } else if (off != 0) {
            position_ += length;
            return false;
        }
        position_ += length;
        count = length;
        return true;
    }

    // Miss: read whole sectors from the aligned start.
    uint64_t s = clusters_ && clusters_->SectorBytes() ? clusters_->SectorBytes() : length;
    if (s == 0) s = 1;
    // Example: with 512-byte sectors, position 1300 and length 300, r is 276, aligned is 1024 and
    // amount is 1024: one sector read covering bytes 1024..2047.
    const uint64_t r = a % s;
    const uint64_t aligned = a - r;
    const uint64_t amount = fill ? capacity_ : (r + length + s - 1) / s * s;
    if (amount > capacity_ || capacity_ == 0 || !handle_) {
        // The window is emptied so that no later hit serves bytes from the earlier read.
        window_start_ = aligned;
        window_length_ = 0;
        return false;
    }
    ++system_reads_;
    const int64_t got = handle_->ReadAt(aligned, buffer_.data(), size_t(amount));
    window_start_ = aligned;
    window_length_ = got > 0 ? uint64_t(got) : 0;
    // Like ReadFile, a short read at the end of the volume still succeeds.
    const bool ok = got >= 0;
    // These are the bytes from the position to the window's end, capped at length. At the volume's
    // end fewer are reported, and the position moves only by those.
    const uint64_t avail = window_length_ > r ? window_length_ - r : 0;
    count = uint32_t(avail < length ? avail : length);
    position_ += count;
    if (destination) {
        if (r + count > capacity_) return false;
        std::memcpy(destination, buffer_.data() + r, count);
        return ok;
    }
    // With a null destination, success needs r == 0, since the data must begin at the buffer's
    // first byte.
    return r == 0 && ok;
}

}  // namespace kolvex
