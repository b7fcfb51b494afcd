// SPDX-License-Identifier: GPL-3.0-or-later
// Buffered, sector-aligned reader over a volume handle. Keeps one window of
// the volume in memory; reads that fall inside it cost no system call.
#pragma once

#include <cstdint>

#include "io/cluster_map.h"
#include "platform/file_handle.h"
#include "platform/page_buffer.h"

namespace kolvex {

class VolumeReader {
public:
    // handle and clusters are not owned. The capacity is the requested size,
    // rounded up to whole sectors when a cluster map is given.
    VolumeReader(const FileHandle* handle, const ClusterMap* clusters, uint64_t requested_size,
                 uint64_t base);
    VolumeReader(const VolumeReader&) = delete;
    VolumeReader& operator=(const VolumeReader&) = delete;

    uint64_t Tell() const { return position_ - base_; }
    // whence 0: from the base, 1: from the current position; others leave it.
    uint64_t Seek(int64_t offset, int whence);
    uint64_t SeekCluster(uint32_t cluster);

    // With a destination the bytes are copied there; with null they stay in
    // the buffer from its first byte, which needs a sector-aligned position.
    bool Read(void* destination, uint32_t length, uint32_t* out_count, bool fill_whole_buffer);

    const uint8_t* buffer() const { return buffer_.data(); }
    uint64_t capacity() const { return capacity_; }
    uint64_t window_start() const { return window_start_; }
    uint64_t window_length() const { return window_length_; }
    uint64_t base() const { return base_; }
    uint64_t absolute_position() const { return position_; }
    const ClusterMap* clusters() const { return clusters_; }
    const FileHandle* handle() const { return handle_; }

    // Counts the system reads, so tests can see which reads were served from
    // the window.
    uint64_t system_reads() const { return system_reads_; }

private:
    const FileHandle* handle_;
    const ClusterMap* clusters_;
    PageBuffer buffer_;
    uint64_t capacity_ = 0;
    uint64_t position_ = 0;
    uint64_t base_ = 0;
    uint64_t window_start_ = 0;
    uint64_t window_length_ = 0;
    uint64_t system_reads_ = 0;
};

}  // namespace kolvex
