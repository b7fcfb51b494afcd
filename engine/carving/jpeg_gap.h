// SPDX-License-Identifier: GPL-3.0-or-later
// Bifragment gap carving of JPEG files in the full scan: a JPEG whose
// decode fails inside its data was often written around other files, its
// bytes continuing a few clusters on. The clusters after the break are
// tried as its continuation, and the decoder tells a right join from a
// wrong one.
#pragma once

#include <cstdint>

#include "contract/found_file.h"
#include "carving/cluster_scan.h"
#include "carving/jpeg_gap_memo.h"

namespace kolvex {

struct GapJoin {
    uint64_t size = 0;  // 0: no continuation decoded
    ClusterRun first{};
    ClusterRun second{};
};

// A join found over a file's bytes, its units counted from the file's first
// cluster, moved to the volume's clusters.
inline GapJoin FromCluster(GapJoin join, uint32_t cluster) {
    if (join.size == 0) return join;
    join.first.cluster += cluster;
    join.second.cluster += cluster;
    return join;
}

class JpegGapCarver {
public:
    // Gaps of 1 up to this many bytes' worth of clusters are tried.
    static constexpr uint64_t kMaxGapBytes = 8ull << 20;
    // Where a file system explains the clusters passed over (other files,
    // live or deleted), only the unexplained ones count against the bound
    // above, up to a gap of this many bytes in all.
    static constexpr uint64_t kMaxExplainedGapBytes = 256ull << 20;
    // Decodes tried per broken JPEG.
    static constexpr int kMaxDecodes = 12;
    // How much of a continuation must look like entropy data.
    static constexpr uint64_t kContinuationBytes = 4096;
    // How far a first piece is followed: what a decoder is ever told about.
    static constexpr uint64_t kMaxFileBytes = 20ull << 20;

    // For a JPEG starting at cluster whose straight decode failed.
    static GapJoin Find(const ScanVolume& volume, uint32_t cluster, JpegGapMemo& memo);

    // What a cluster's bytes look like, from a JPEG's point of view.
    enum class Look : uint8_t {
        Entropy,         // could be entropy-coded data
        EntropyWithEnd,  // the same, holding an end-of-image marker
        Other            // a file's start, text, a constant fill, or a stray marker
    };
    static Look Classify(const uint8_t* bytes, uint32_t size);
};

}  // namespace kolvex
