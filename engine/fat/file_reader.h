// SPDX-License-Identifier: GPL-3.0-or-later
// The bytes of one found file on a FAT volume, read by following its
// clusters; once a free FAT entry is met the rest is taken as consecutive.
#pragma once

#include <cstdint>

#include "fat/fat_table.h"
#include "fat/geometry.h"
#include "io/stream.h"
#include "io/volume_reader.h"
#include "platform/byte_view.h"

namespace kolvex {

class CFileReader final : public Stream {
public:
    CFileReader(const FileHandle* handle, const FatGeometry* geometry, uint32_t chunk_size,
                const FatTable* fat, uint32_t first_cluster, uint32_t file_size, uint64_t base);

    bool Read(void* buffer, uint32_t count, uint32_t* read) override;
    bool Write(const void*, uint32_t, uint32_t* written) override;
    uint64_t Seek(int64_t offset, int whence) override;
    bool SetSize(int64_t) override { return false; }
    uint64_t GetSize() override { return 0; }

    // Reads up to chunk size bytes; with a null destination the bytes stay in
    // the reader's buffer and only one chunk is read. Returns whether the file
    // position moved on the last chunk read.
    bool ReadChunks(void* destination, uint32_t count, uint32_t* out_count, bool fill);

    const uint8_t* buffer() const { return reader_.buffer(); }
    uint32_t file_position() const { return file_position_; }
    uint32_t current_cluster() const { return current_cluster_; }
    bool linear() const { return linear_; }
    // A read of the volume failed or delivered nothing while the file still
    // had bytes to give: the end of the chain is not such a failure.
    bool read_failed() const { return read_failed_; }

private:
    uint32_t NextCluster(uint32_t c, bool& flag);
    bool AtChainEnd() const;
    void PositionReader();

    VolumeReader reader_;
    const FatGeometry* geometry_;
    uint32_t chunk_size_;
    const FatTable* fat_;  // null: the file is read straight on
    uint32_t file_position_ = 0;
    uint32_t sector_index_ = 0;
    uint32_t offset_in_sector_ = 0;
    uint32_t current_cluster_;
    uint32_t first_cluster_;
    uint32_t file_size_;
    bool linear_ = false;
    bool read_failed_ = false;
};

}  // namespace kolvex
