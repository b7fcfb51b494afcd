// SPDX-License-Identifier: GPL-3.0-or-later
// What a known file system says about the clusters of a volume the full
// scan reads: which ones live files hold, and which ones other files
// explain (live ones, and the clusters deleted entries held).
#pragma once

#include <cstdint>

namespace kolvex {

class ClusterOwners {
public:
    virtual ~ClusterOwners() = default;
    // A live file or folder holds the cluster.
    virtual bool Live(uint32_t cluster) const = 0;
    // A live file holds it, or a deleted entry did (its first cluster and
    // the clusters its size needs, in a row).
    virtual bool Explained(uint32_t cluster) const = 0;
};

}  // namespace kolvex
