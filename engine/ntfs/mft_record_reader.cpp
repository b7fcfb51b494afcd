// SPDX-License-Identifier: GPL-3.0-or-later
#include "ntfs/mft_record_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kolvex {

// The record bytes are copied into bytes_ before the body runs, so Walk and every later Resident
// read use this copy and not the caller's buffer; the walk happens once, here, and fixes size_ and
// pieces_ for the reader's whole life.
MFTRecordReader::MFTRecordReader(const FileHandle* volume, uint64_t volume_start,
                                 uint32_t cluster_size, const uint8_t* record,
                                 uint32_t record_size)
    : volume_(volume),
      volume_start_(volume_start),
      cluster_size_(cluster_size),
      record_(volume),
      bytes_(record, record + record_size) {
    Walk(record_size);
}

void MFTRecordReader::Walk(uint32_t record_size) {
    // When Setup or CheckHeader fails, the reader keeps no pieces and size_ stays 0, so each Read
    // delivers nothing.
    if (record_.Setup(volume_start_, record_size, cluster_size_) != 0) {
        error_ = true;
        return;
    }
    const uint8_t* data = bytes_.data();
    const uint32_t length = uint32_t(bytes_.size());
    uint32_t offset = 0;
    if (record_.CheckHeader(data, length, offset) != 0) {
        error_ = true;
        return;
    }
    const ByteView view(data, length);
    for (;;) {
        // The attribute's start is kept because ParseAttribute moves offset on to the next
        // attribute, while AttributeHeader::Read needs this one's start.
        const uint32_t at = offset;
        uint32_t type = 0;
        uint32_t walk_error = 0;
        const bool more = record_.ParseAttribute(type, nullptr, data, length, offset, walk_error);
        if (walk_error) {
            error_ = true;
            return;
        }
        if (type == kAttrData) {
            const AttributeHeader header = AttributeHeader::Read(view, at);
            // Each unnamed $DATA attribute becomes a piece placed right after the previous ones: a
            // first piece of 4096 bytes covers 0..4095, so the next one starts at stream offset
            // 4096.
            if (header.name_length == 0) {
                Piece piece{size_, record_.MapData(view, header)};
                if (piece.layout.error) {
                    // Only what the extents before the break describe is data.
                    const auto& extents = piece.layout.extents;
                    // The size shrinks to the end of the last extent that was mapped, for example
                    // to 8192 when the extents cover 0..8191 and the value claimed 20000; with no
                    // extents the piece is empty.
                    piece.layout.size =
                        extents.empty() ? 0 : extents.back().offset + extents.back().length;
                    error_ = true;
                }
                uint64_t end;
                // The running size must not wrap; on overflow the piece is dropped and the walk
                // ends.
                if (!checked_add(size_, piece.layout.size, end)) {
                    error_ = true;
                    return;
                }
                size_ = end;
                pieces_.push_back(std::move(piece));
                // The partial piece is kept, but no attribute after the break is added, so the
                // stream ends where the broken data stops.
                if (error_) return;
            }
        }
        if (!more) return;
    }
}

// The stream is read-only: Write always fails and reports nothing written.
bool MFTRecordReader::Write(const void*, uint32_t, uint32_t* written) {
    if (written) *written = 0;
    return false;
}

// whence 0, 1 and 2 measure from the start, the current position and the end. For the end, the
// size is clamped to INT64_MAX so the signed addition cannot wrap. An unknown whence leaves the
// position where it is.
uint64_t MFTRecordReader::Seek(int64_t offset, int whence) {
    int64_t base;
    if (whence == 0) base = 0;
    else if (whence == 1) base = int64_t(position_);
    else if (whence == 2) base = int64_t(std::min<uint64_t>(size_, INT64_MAX));
    else return position_;
    int64_t target;
    // A target equal to size_ is accepted, placing the position at the end; a target before 0 or
    // past the end answers 0 and leaves the position unchanged.
    if (!checked_add(base, offset, target) || target < 0 || uint64_t(target) > size_) return 0;
    position_ = uint64_t(target);
    return position_;
}

// CopyAt stops at each piece, extent, gap or cluster boundary, so one Read may take several calls.
// With 4096-byte clusters, 200 bytes at position 4000 come as 96 bytes from one cluster and then
// 104 from the next. A CopyAt that returns 0 ends the loop early.
bool MFTRecordReader::Read(void* buffer, uint32_t count, uint32_t* read) {
    auto* out = static_cast<uint8_t*>(buffer);
    uint64_t done = 0;
    while (done < count && position_ < size_) {
        const uint64_t got = CopyAt(position_, out + done, count - done);
        if (got == 0) break;
        done += got;
        position_ += got;
    }
    if (read) *read = uint32_t(done);
    return done == count;
}

uint64_t MFTRecordReader::CopyAt(uint64_t pos, uint8_t* out, uint64_t count) {
    // The piece holding pos.
    auto piece = std::upper_bound(pieces_.begin(), pieces_.end(), pos,
                                  [](uint64_t p, const Piece& x) { return p < x.start; });
    if (piece == pieces_.begin()) return 0;
    --piece;
    const uint64_t in_piece = pos - piece->start;
    if (in_piece >= piece->layout.size) return 0;
    count = std::min(count, piece->layout.size - in_piece);

    const auto& extents = piece->layout.extents;
    // The same search on the extents: the extent before the first one starting after in_piece
    // holds it only when in_piece lies within that extent's length.
    auto extent = std::upper_bound(extents.begin(), extents.end(), in_piece,
                                   [](uint64_t p, const DataExtent& e) { return p < e.offset; });
    const DataExtent* hit = nullptr;
    if (extent != extents.begin()) {
        const DataExtent& before = *(extent - 1);
        if (in_piece - before.offset < before.length) hit = &before;
    }
    if (!hit) {
        // A part no run covers reads as zeros, up to the next extent.
        const uint64_t gap_end = extent == extents.end() ? piece->layout.size : extent->offset;
        const uint64_t n = std::min(count, gap_end - in_piece);
        std::memset(out, 0, size_t(n));
        return n;
    }
    const uint64_t in_extent = in_piece - hit->offset;
    count = std::min(count, hit->length - in_extent);
    switch (hit->kind) {
    case DataExtent::Kind::Resident:
        // For a Resident extent, source is an offset in the record, so the bytes come from the
        // copy without any volume read.
        std::memcpy(out, bytes_.data() + hit->source + in_extent, size_t(count));
        return count;
    case DataExtent::Kind::Zeros:
        std::memset(out, 0, size_t(count));
        return count;
    case DataExtent::Kind::Clusters: {
        // With 4096-byte clusters, source 100 and in_extent 10000, this is cluster 102 at byte
        // 1808 within it.
        const uint64_t cluster = hit->source + in_extent / cluster_size_;
        const uint64_t in_cluster = in_extent % cluster_size_;
        // A short cluster read leaves cached_length_ below the cluster size; an offset past what
        // arrived answers 0, which ends Read.
        if (!LoadCluster(cluster) || in_cluster >= cached_length_) return 0;
        const uint64_t n = std::min(count, cached_length_ - in_cluster);
        std::memcpy(out, cluster_.data() + in_cluster, size_t(n));
        return n;
    }
    }
    return 0;
}

// A single cluster is cached, so reads that stay within one cluster cost one system call. The
// cache is emptied before each load, so a failed read never leaves an older cluster standing for
// this one.
bool MFTRecordReader::LoadCluster(uint64_t cluster) {
    if (cluster == cached_cluster_) return true;
    cached_cluster_ = UINT64_MAX;
    cached_length_ = 0;
    uint64_t position;
    if (!volume_ || !checked_mul(cluster, uint64_t(cluster_size_), position) ||
        !checked_add(position, volume_start_, position)) {
        return false;
    }
    if (cluster_.size() != cluster_size_) cluster_.resize(cluster_size_);
    // The counter goes up on every read attempt, failed ones included.
    ++system_reads_;
    const int64_t got = volume_->ReadAt(position, cluster_.data(), cluster_.size());
    if (got <= 0) return false;
    cached_cluster_ = cluster;
    cached_length_ = uint64_t(got);
    return true;
}

}  // namespace kolvex
