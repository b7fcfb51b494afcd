// SPDX-License-Identifier: GPL-3.0-or-later
// Where a volume's numbered clusters lie. The file system that knows its
// layout provides one; the readers below the file systems only take it.
#pragma once

#include <cstdint>

namespace kolvex {

class ClusterMap {
public:
    // Bytes of a sector (the unit reads are aligned to) and of a cluster.
    virtual uint32_t SectorBytes() const = 0;
    virtual uint32_t ClusterBytes() const = 0;
    // Clusters 2 up to ClusterBound() - 1 hold data.
    virtual uint32_t ClusterBound() const = 0;
    // Byte offset of data cluster c from the volume's base.
    virtual uint64_t DataClusterOffset(uint32_t c) const = 0;

    bool IsDataCluster(uint32_t c) const { return c >= 2 && c < ClusterBound(); }

protected:
    ClusterMap() = default;
    ClusterMap(const ClusterMap&) = default;
    ClusterMap& operator=(const ClusterMap&) = default;
    ~ClusterMap() = default;
};

}  // namespace kolvex
