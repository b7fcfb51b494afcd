// SPDX-License-Identifier: GPL-3.0-or-later
// Deleted FAT files whose straight read would run into clusters in use.
// FAT's allocator gives a file the next free clusters, so when a file was
// written around clusters other files held, its bytes continue in the next
// free ones. Where a decoder can tell, the joined reading is only kept when
// it decodes to the end and the straight one does not.
#include <algorithm>

#include "platform/last_error.h"
#include "platform/limit_notes.h"
#include "claims/file_state.h"
#include "fat/fat_undeleter.h"
#include "io/fragment_reader.h"
#include "recognisers/file_type_table.h"

namespace kolvex {

namespace {

// Free clusters a joined reading may pass over in search of the file's next
// ones: a volume of millions of used clusters stays a bounded look.
constexpr uint64_t kMaxClustersLooked = 1u << 22;
// Clusters per block of the free-cluster count.
constexpr uint64_t kFreeBlock = 1024;

}  // namespace

bool CKolvex::InUse(uint32_t c) const {
    return IsMarked(c) || fat_.Entry(c) != 0;
}

uint64_t CKolvex::ClustersOnVolume() const {
    const uint64_t volume_end = volume_bytes_ > base_ ? volume_bytes_ - base_ : 0;
    const uint64_t first = geometry_.ClusterToOffset(2, false);
    const uint32_t bpc = geometry_.bytes_per_cluster;
    if (bpc == 0 || first >= volume_end) return 2;
    // A last cluster the volume holds only in part still counts.
    return std::min<uint64_t>(geometry_.cluster_bound, 2 + (volume_end - first + bpc - 1) / bpc);
}

// Clusters past the volume's end are never free: nothing can be read there,
// and counting them would walk whatever size a boot sector claims.
uint64_t CKolvex::FreeBetween(uint64_t from, uint64_t to) {
    const uint64_t bound = ClustersOnVolume();
    to = std::min<uint64_t>(to, bound);
    if (from >= to) return 0;
    const auto count = [&](uint64_t a, uint64_t b) {
        uint64_t free = 0;
        for (uint64_t n = a; n < b; ++n) free += InUse(uint32_t(n)) ? 0 : 1;
        return free;
    };
    const uint64_t first_whole = (from + kFreeBlock - 1) / kFreeBlock;
    const uint64_t last_whole = to / kFreeBlock;
    if (first_whole >= last_whole) return count(from, to);
    // Whole blocks are counted once for the volume, as the free clusters from
    // a block to the end: many files claiming more than there is then cost a
    // look each, not a walk over the volume each.
    if (free_from_block_.empty()) {
        const uint64_t blocks = (bound + kFreeBlock - 1) / kFreeBlock;
        free_from_block_.assign(size_t(blocks) + 1, 0);
        for (uint64_t b = blocks; b-- > 0;) {
            const uint64_t a = std::max<uint64_t>(b * kFreeBlock, 2);
            const uint64_t z = std::min<uint64_t>((b + 1) * kFreeBlock, bound);
            free_from_block_[size_t(b)] = free_from_block_[size_t(b) + 1] + uint32_t(a < z ? count(a, z) : 0);
        }
    }
    return count(from, first_whole * kFreeBlock) + free_from_block_[size_t(first_whole)] -
           free_from_block_[size_t(last_whole)] + count(last_whole * kFreeBlock, to);
}

void CKolvex::PlanReading(FoundFile& file) {
    if (file.reading_known) return;
    file.reading_known = true;
    // Records of the full scan keep what the scan found.
    if (file.kind != 0 || geometry_.fat_type == 0 || fat_size_ == 0) return;
    ResolveIfNeeded(file);
    const uint32_t c = file.first_cluster;
    const uint32_t size = file.size_low();
    const uint32_t bpc = geometry_.bytes_per_cluster;
    if (size == 0 || bpc == 0 || !geometry_.IsDataCluster(c) || InUse(c)) return;
    const uint64_t needed = (uint64_t(size) + bpc - 1) / bpc;

    // Blocked when a cluster of the straight reading is in use; the volume
    // ends where its image or device does.
    const uint64_t bound = ClustersOnVolume();
    const uint64_t straight_end =
        std::max<uint64_t>(std::min<uint64_t>(bound, uint64_t(c) + needed), uint64_t(c) + 1);
    const bool blocked = FreeBetween(uint64_t(c) + 1, straight_end) != straight_end - (uint64_t(c) + 1);
    // Photos are read the way their decoder confirms (photo_plan.cpp): a
    // file named like one, or blocked, that starts like a JPEG.
    if ((blocked || FileTypeTable::EntryHasExtension(0, file.extension)) && StartsLikeJpeg(c)) {
        PlanPhoto(file, needed);
        return;
    }
    if (!blocked) return;

    const uint64_t last = std::min<uint64_t>(bound, uint64_t(c) + needed + kMaxClustersLooked);
    // Too few free clusters left: the join could not hold the file either.
    if (FreeBetween(uint64_t(c) + 1, last) < needed - 1) return;
    // The joins of all files together walk a few times the volume at most.
    if (join_steps_left_ == UINT64_MAX) join_steps_left_ = 4 * bound + kMaxClustersLooked;
    const uint64_t end = std::min(last, uint64_t(c) + 1 + join_steps_left_);
    std::vector<ClusterRun> runs{{c, 1}};
    uint64_t have = 1;
    uint64_t n = uint64_t(c) + 1;
    for (; have < needed && n < end; ++n) {
        if (InUse(uint32_t(n))) continue;
        ClusterRun& back = runs.back();
        if (uint64_t(back.cluster) + back.count == n) ++back.count;
        else runs.push_back({uint32_t(n), 1});
        ++have;
    }
    join_steps_left_ -= n - (uint64_t(c) + 1);
    if (have < needed && n == end && end < last) NoteLimit(KOLVEX_LIMIT_CHAIN_WALK);
    if (have < needed) return;

    file.pieces = std::move(runs);
}

FragmentReader CKolvex::ReadingOf(const FoundFile& file) const {
    return FragmentReader(&handle_, &geometry_, base_, file.pieces.empty() ? ClaimOf(file).runs : file.pieces,
                          file.size);
}

uint8_t CKolvex::StateOf(FoundFile& file) {
    PlanReading(file);
    ResolveIfNeeded(file);
    // A join a decoder read to the end is as good as a file in a row; one
    // nothing could check keeps the straight estimate (2 or 3), and its
    // joined flag says how it is read. A photo no reading decodes is never
    // whole, whatever the bitmap says.
    if (file.kind == 0 && file.join_verified) return KOLVEX_STATE_INTACT;
    const ClaimedExtents claim = ClaimOf(file);
    if (file.damaged) {
        const uint8_t state = StateOfClaim(*this, file.size, claim);
        return state == KOLVEX_STATE_NOT_RECOVERABLE ? state : uint8_t(KOLVEX_STATE_PARTIAL);
    }
    // The scan's records carry what their recogniser measured.
    if (file.kind != 0) return StateOfClaim(*this, file.size, claim);
    FragmentReader reading(&handle_, &geometry_, base_, claim.runs, file.size);
    const uint8_t state = JudgeState(*this, file, claim, reading);
    // Clusters a photo decoded through are the photo's: an older entry that
    // claims them lost its bytes to it.
    if (state == KOLVEX_STATE_INTACT && !file.bytes_checked && OverlapsDecodedPhoto(claim))
        return KOLVEX_STATE_PARTIAL;
    return state;
}

}  // namespace kolvex
