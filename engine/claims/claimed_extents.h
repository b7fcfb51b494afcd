// SPDX-License-Identifier: GPL-3.0-or-later
// The clusters a found file claims, as its file system would read them, and
// what went wrong on the way: walked once, bounded by the volume whatever
// the records say.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "claims/cluster_space.h"
#include "contract/found_file.h"

namespace kolvex {

struct ClaimedExtents {
    std::vector<ClusterRun> runs;
    uint64_t clusters = 0;
    bool looped = false;       // the chain came back to a cluster it had passed
    bool left_volume = false;  // a cluster number outside the data area
    bool past_medium = false;  // clusters the image or device does not hold
    bool short_chain = false;  // the chain ended before the size was covered
    // The record disagrees with itself (a checksum that does not match, a
    // valid length short of the size).
    bool doubtful = false;
    // The order of the clusters is a guess (a cleared chain read around
    // clusters in use): only a decoder reading it to the end confirms it.
    bool guessed = false;

    bool Whole() const {
        return !looped && !left_volume && !past_medium && !short_chain && !doubtful && !guessed;
    }
    void Append(uint32_t c, uint64_t count);
};

// The next cluster of a chain after c, or kChainEnd. A step may also answer
// kChainLinear: from here on the file goes on in consecutive clusters (a
// deleted FAT file whose entries were cleared), so the rest is one run.
constexpr uint32_t kChainEnd = 0xFFFFFFFF;
constexpr uint32_t kChainLinear = 0xFFFFFFFE;
using ChainStep = std::function<uint32_t(uint32_t)>;

// Follows the chain from first until size bytes are covered. The walk
// costs at most the clusters the medium holds, however large the size or
// however the chain loops (a loop is found in a bounded number of steps).
ClaimedExtents WalkChain(const ClusterSpace& space, uint32_t first, uint64_t size,
                         const ChainStep& step);

// Runs the file system gives in one piece (exFAT's contiguous files, NTFS
// data runs), cut where they leave the data area or the medium.
ClaimedExtents ClaimRuns(const ClusterSpace& space, const std::vector<ClusterRun>& runs,
                         uint64_t size);

}  // namespace kolvex
