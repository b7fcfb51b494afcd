// SPDX-License-Identifier: GPL-3.0-or-later
// Two-piece joins of HTML documents in the full scan: a document whose end
// was found past a run of whole clusters that hold no text was written around
// them. Text holds none of the control bytes that any cluster of other data
// (random, compressed, zeros) is full of, so the run is the hole.
#pragma once

#include <cstdint>

#include "carving/cluster_scan.h"
#include "carving/jpeg_gap.h"

namespace kolvex {

class TextGapCarver {
public:
    // Larger documents and holes are left as found.
    static constexpr uint64_t kMaxFileBytes = 64ull << 20;
    static constexpr uint64_t kMaxGapBytes = 8ull << 20;

    // For a document found from cluster on with size bytes up to its end.
    static GapJoin Find(const ScanVolume& volume, uint32_t cluster, uint64_t size);

    // The same over the found bytes themselves, in units of cluster_size.
    static GapJoin FindIn(const uint8_t* bytes, uint64_t size, uint32_t cluster_size);
};

}  // namespace kolvex
