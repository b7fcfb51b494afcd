// SPDX-License-Identifier: GPL-3.0-or-later
// What a file system tells the layer above it about its clusters: where
// they lie, how many the image or device really holds, and which ones its
// allocation map says are taken. Everything a found file claims is checked
// against this, in one place for every file system.
#pragma once

#include <cstdint>

#include "io/cluster_map.h"
#include "platform/file_handle.h"

namespace kolvex {

class ClusterSpace {
public:
    virtual ~ClusterSpace() = default;
    virtual const FileHandle& volume() const = 0;
    // Offset of the volume in the handle (a partition's start, an embedded
    // volume's first cluster).
    virtual uint64_t base() const = 0;
    virtual const ClusterMap& clusters() const = 0;
    // The first cluster number the image or device does not hold: a boot
    // sector may claim far more than a truncated dump has.
    virtual uint64_t ClustersOnMedium() const = 0;
    // Another file or a folder holds the cluster now.
    virtual bool Taken(uint32_t c) const = 0;
    // The first taken cluster in [first, first + count), or count when none.
    // File systems with a bitmap answer a word at a time.
    virtual uint64_t FirstTaken(uint32_t first, uint64_t count) const;
    // Clusters the volume could hold in all: no file is larger.
    uint64_t Capacity() const;
};

}  // namespace kolvex
