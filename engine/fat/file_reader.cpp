// SPDX-License-Identifier: GPL-3.0-or-later
#include "fat/file_reader.h"

namespace kolvex {

// The volume reader's buffer is one sector larger than a chunk. The cluster, sector and offset
// fields together track the file position, and Seek is the only code that moves them forward.
CFileReader::CFileReader(const FileHandle* handle, const FatGeometry* geometry,
                         uint32_t chunk_size, const FatTable* fat, uint32_t first_cluster,
                         uint32_t file_size, uint64_t base)
    : reader_(handle, geometry, uint64_t(chunk_size) + geometry->bytes_per_sector, base),
      geometry_(geometry),
      chunk_size_(chunk_size),
      fat_(fat),
      current_cluster_(first_cluster),
      first_cluster_(first_cluster),
      file_size_(file_size) {
    // A first cluster outside the data area counts as a chain that has already ended, so every
    // read delivers 0 bytes.
    if (!geometry_->IsDataCluster(current_cluster_)) current_cluster_ = kEndOfChain;
    reader_.Seek(int64_t(geometry_->ClusterToOffset(first_cluster, false)), 0);
}

bool CFileReader::AtChainEnd() const { return geometry_->IsEndOfChain(current_cluster_); }

void CFileReader::PositionReader() {
    reader_.Seek(int64_t(geometry_->ClusterToOffset(current_cluster_, false) +
                         uint64_t(sector_index_) * geometry_->bytes_per_sector +
                         offset_in_sector_),
                 0);
}

// The caller passes flag set. It stays set only when this cluster's FAT entry is free, and Seek
// then switches to linear_. For example, if cluster 7's entry is 0, the next cluster is 8, and
// every later step is c + 1 without the FAT.
uint32_t CFileReader::NextCluster(uint32_t c, bool& flag) {
    uint32_t next;
    if (linear_ || !fat_ || fat_->empty()) {
        next = c + 1;
    } else {
        const uint32_t entry = fat_->Entry(c);
        if (geometry_->IsEndOfChain(entry)) return kEndOfChain;
        if (flag && entry == 0) {
            next = c + 1;  // free entry: the flag stays set, the caller goes linear
        } else {
            next = entry;
            flag = false;
        }
    }
    // Cluster numbers outside the data area end the file.
    if (!geometry_->IsDataCluster(next)) return kEndOfChain;
    // This moves to the start of the next cluster. Seek then repositions within it through
    // PositionReader.
    reader_.Seek(int64_t(geometry_->ClusterToOffset(next, false)), 0);
    return next;
}

// Returns true only when all count bytes arrived. The result is short when the chain or the file
// size ends first, or when the volume read fails.
bool CFileReader::Read(void* buffer, uint32_t count, uint32_t* read) {
    uint32_t n = 0;
    ReadChunks(buffer, count, &n, true);
    if (read) *read = n;
    return n == count;
}

bool CFileReader::Write(const void*, uint32_t, uint32_t* written) {
    if (written) *written = 0;
    return false;
}

// count is capped at the bytes left in the file. Each chunk is consumed through Seek(k, 1), so
// following the cluster chain happens in Seek, not here.
bool CFileReader::ReadChunks(void* destination, uint32_t count, uint32_t* out_count, bool fill) {
    uint32_t total = 0;
    const uint32_t left = file_size_ - file_position_;
    if (linear_ && !destination) count = left;
    if (count > left) count = left;
    bool moved = false;
    auto* dst = static_cast<uint8_t*>(destination);
    while (count > 0) {
        if (AtChainEnd()) break;
        const uint32_t want = count < chunk_size_ ? count : chunk_size_;
        uint32_t k = 0;
        const bool ok = reader_.Read(dst, want, &k, fill);
        if (!ok || k == 0) {
            moved = false;
            read_failed_ = true;
            break;
        }
        const uint32_t before = file_position_;
        Seek(k, 1);
        // The step can be smaller than k when Seek stops at the end of the chain, and the
        // destination only advances by what Seek reached.
        const uint32_t step = file_position_ - before;
        moved = step != 0;
        if (dst) dst += step;
        total += k;
        count -= k < count ? k : count;
        if (!destination) break;
    }
    if (out_count) *out_count = total;
    return moved;
}

// whence 0 is absolute, whence 1 is relative, and any other value leaves the position alone. Apart
// from a rewind to 0, the position only moves forward.
uint64_t CFileReader::Seek(int64_t offset, int whence) {
    int64_t target;
    if (whence == 1) target = int64_t(file_position_) + offset;
    else if (whence == 0) target = offset;
    else return file_position_;

    // Back to the start works from anywhere, the end included.
    if (target == 0) {
        file_position_ = 0;
        sector_index_ = 0;
        offset_in_sector_ = 0;
        current_cluster_ = geometry_->IsDataCluster(first_cluster_) ? first_cluster_ : kEndOfChain;
        linear_ = false;
        if (!AtChainEnd()) PositionReader();
        return file_position_;
    }
    if (AtChainEnd() || file_position_ >= file_size_) return file_position_;
    // Backward targets and targets past 32 bits are ignored.
    if (target < int64_t(file_position_) || target > int64_t(UINT32_MAX)) return file_position_;

    const uint32_t bps = geometry_->bytes_per_sector;
    // The walk goes one whole sector at a time from the start of the current sector. For example,
    // with 512-byte sectors, 4 sectors per cluster, position 0 and target 2100: four sectors are
    // passed, the fourth moves on to the next cluster, 52 bytes remain, and the offset becomes 52.
    uint64_t pos = file_position_ - offset_in_sector_;
    uint64_t remaining = uint64_t(target) - pos;
    bool stopped = false;
    while (remaining >= bps) {
        remaining -= bps;
        pos += bps;
        if (++sector_index_ >= geometry_->sectors_per_cluster) {
            sector_index_ = 0;
            bool flag = true;
            current_cluster_ = NextCluster(current_cluster_, flag);
            if (flag) linear_ = true;
            // The chain ended partway: the position stays at the start of the sector that could
            // not be reached, and later reads stop there.
            if (AtChainEnd()) {
                file_position_ = uint32_t(pos);
                offset_in_sector_ = 0;
                stopped = true;
                break;
            }
        }
    }
    if (!stopped) {
        offset_in_sector_ = uint32_t(remaining);
        file_position_ = uint32_t(target);
    }
    if (!AtChainEnd()) PositionReader();
    return file_position_;
}

}  // namespace kolvex
