// SPDX-License-Identifier: GPL-3.0-or-later
// The bytes of a file kept in pieces: runs of consecutive clusters, read in
// order and bounded by the file's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "contract/found_file.h"
#include "io/cluster_map.h"
#include "io/stream.h"
#include "platform/file_handle.h"

namespace kolvex {

// Random access to a file's bytes, as a decoder check reads them.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t length() const = 0;
    // Up to n bytes from offset; fewer at the end or where the volume
    // cannot be read.
    virtual size_t ReadAt(uint64_t offset, void* destination, size_t n) = 0;
};

class FragmentReader final : public Stream, public ByteSource {
public:
    FragmentReader(const FileHandle* handle, const ClusterMap* clusters, uint64_t base,
                   std::vector<ClusterRun> runs, uint64_t size);

    uint64_t length() const override { return size_; }
    size_t ReadAt(uint64_t offset, void* destination, size_t n) override;

    bool Read(void* buffer, uint32_t count, uint32_t* read) override;
    bool Write(const void*, uint32_t, uint32_t* written) override;
    uint64_t Seek(int64_t offset, int whence) override;
    bool SetSize(int64_t) override { return false; }
    uint64_t GetSize() override { return size_; }

private:
    const FileHandle* handle_;
    const ClusterMap* clusters_;
    uint64_t base_;
    std::vector<ClusterRun> runs_;
    std::vector<uint64_t> starts_;  // file offset of each run
    uint64_t size_;
    uint64_t position_ = 0;
};

}  // namespace kolvex
