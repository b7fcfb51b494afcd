// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/fragment_reader.h"

#include <algorithm>
#include <limits>

namespace kolvex {

// Builds starts_ as running sums of run bytes and clamps the size to their total. For example,
// runs of 3 and 2 clusters of 4,096 bytes give starts 0 and 12,288 and a total of 20,480, so a
// claimed size of 30,000 becomes 20,480.
FragmentReader::FragmentReader(const FileHandle* handle, const ClusterMap* clusters,
                               uint64_t base, std::vector<ClusterRun> runs, uint64_t size)
    : handle_(handle), clusters_(clusters), base_(base), runs_(std::move(runs)) {
    uint64_t at = 0;
    starts_.reserve(runs_.size());
    for (const ClusterRun& run : runs_) {
        starts_.push_back(at);
        at += uint64_t(run.count) * clusters_->ClusterBytes();
    }
    // The runs bound the file as much as its size does.
    size_ = std::min(size, at);
}

// Returns a contiguous prefix of the wanted bytes. It stops at a run whose cluster is not a data
// cluster, or at a failed or short read, so the count never covers a hole.
size_t FragmentReader::ReadAt(uint64_t offset, void* destination, size_t n) {
    if (offset >= size_ || n == 0) return 0;
    n = size_t(std::min<uint64_t>(n, size_ - offset));
    auto* out = static_cast<uint8_t*>(destination);
    size_t done = 0;
    // The run holding offset: the last one starting at or before it.
    size_t r = size_t(std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin());
    // Taken only when no run starts at or before offset.
    if (r == 0) return 0;
    --r;
    while (done < n && r < runs_.size()) {
        const ClusterRun& run = runs_[r];
        const uint64_t run_bytes = uint64_t(run.count) * clusters_->ClusterBytes();
        const uint64_t within = offset + done - starts_[r];
        // A run of zero clusters has no bytes and is passed over.
        if (within >= run_bytes) {
            ++r;
            continue;
        }
        const size_t want = size_t(std::min<uint64_t>(n - done, run_bytes - within));
        if (!clusters_->IsDataCluster(run.cluster)) break;
        const int64_t got = handle_->ReadAt(
            base_ + clusters_->DataClusterOffset(run.cluster) + within, out + done, want);
        if (got <= 0) break;
        done += size_t(got);
        // A short read ends the call here, so that later runs are not read past a gap.
        if (size_t(got) < want) break;
        ++r;
    }
    return done;
}

// Advances the position only by the bytes actually read, and succeeds only when all of count came
// back.
bool FragmentReader::Read(void* buffer, uint32_t count, uint32_t* read) {
    const size_t got = ReadAt(position_, buffer, count);
    position_ += got;
    if (read) *read = uint32_t(got);
    return got == count;
}

bool FragmentReader::Write(const void*, uint32_t, uint32_t* written) {
    if (written) *written = 0;
    return false;
}

// whence 0, 1 and 2 measure from the start, the position and the size. An unknown whence, an
// overflowing sum or a negative target leaves the position as it was. A position past the size is
// kept, and ReadAt then yields nothing.
uint64_t FragmentReader::Seek(int64_t offset, int whence) {
    int64_t from = 0;
    if (whence == 1) from = int64_t(position_);
    else if (whence == 2) from = int64_t(size_);
    else if (whence != 0) return position_;
    if (offset > 0 && from > std::numeric_limits<int64_t>::max() - offset) return position_;
    const int64_t target = from + offset;
    if (target >= 0) position_ = uint64_t(target);
    return position_;
}

}  // namespace kolvex
