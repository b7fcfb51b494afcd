// SPDX-License-Identifier: GPL-3.0-or-later
// Deleted photos on FAT: which reading of the free clusters gives the
// photo, and whether any does. A photo's own decoder settles what the
// cluster bitmap cannot: clusters free now may have held another deleted
// file between the photo's pieces, or a later file may have taken its
// middle and been deleted in turn.
#include <algorithm>

#include "claims/file_state.h"
#include "recognisers/file_type_table.h"
#include "recognisers/jpeg_check.h"
#include "fat/fat_undeleter.h"
#include "io/fragment_reader.h"

namespace kolvex {

namespace {

// Free clusters a joined reading may pass over in search of the photo's
// next ones.
constexpr uint64_t kMaxClustersLooked = 1u << 22;

bool IsJpegHead(const uint8_t* head) { return head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF; }

}  // namespace

const std::vector<ClusterRun>& CKolvex::DeletedExtents(bool confirmed) {
    std::vector<ClusterRun>& extents = deleted_extents_[confirmed ? 1 : 0];
    if (deleted_extents_known_[confirmed ? 1 : 0]) return extents;
    deleted_extents_known_[confirmed ? 1 : 0] = true;
    const uint32_t bpc = geometry_.bytes_per_cluster;
    if (bpc == 0) return extents;
    for (const FoundFile& other : files_) {
        if (other.kind != 0 || other.size_low() == 0) continue;
        // What the allocator gave the file when the volume had room in a row.
        const uint32_t first = other.first_cluster != kUnresolvedCluster ? other.first_cluster
                                                                         : other.cluster_as_found;
        if (!geometry_.IsDataCluster(first)) continue;
        const uint64_t count = (uint64_t(other.size_low()) + bpc - 1) / bpc;
        const uint64_t room = uint64_t(geometry_.cluster_bound) - first;
        const ClusterRun run{first, uint32_t(std::min(count, room))};
        if (confirmed) {
            // A file of a format without a signature cannot say so.
            if (FileTypeTable::EntriesForExtension(other.extension).empty()) continue;
            FragmentReader reading(&handle_, &geometry_, base_, {run}, other.size);
            if (!BytesConfirm(other, reading, false)) continue;
        }
        extents.push_back(run);
    }
    std::sort(extents.begin(), extents.end(),
              [](const ClusterRun& a, const ClusterRun& b) { return a.cluster < b.cluster; });
    return extents;
}

const std::vector<std::pair<uint64_t, uint64_t>>& CKolvex::DecodedPhotoSpans() {
    if (decoded_photos_known_) return decoded_photos_;
    decoded_photos_known_ = true;
    std::vector<ClusterRun> runs;
    for (FoundFile& photo : files_) {
        if (photo.kind != 0 || !FileTypeTable::EntryHasExtension(0, photo.extension)) continue;
        PlanReading(photo);
        if (photo.join_verified) {
            runs.insert(runs.end(), photo.pieces.begin(), photo.pieces.end());
        } else if (photo.bytes_checked) {
            const ClaimedExtents claim = ClaimOf(photo);
            runs.insert(runs.end(), claim.runs.begin(), claim.runs.end());
        }
    }
    std::sort(runs.begin(), runs.end(), [](const ClusterRun& a, const ClusterRun& b) { return a.cluster < b.cluster; });
    for (const ClusterRun& run : runs) {
        const uint64_t end = uint64_t(run.cluster) + run.count;
        if (!decoded_photos_.empty() && run.cluster <= decoded_photos_.back().second)
            decoded_photos_.back().second = std::max(decoded_photos_.back().second, end);
        else
            decoded_photos_.emplace_back(run.cluster, end);
    }
    return decoded_photos_;
}

bool CKolvex::OverlapsDecodedPhoto(const ClaimedExtents& claim) {
    const auto& spans = DecodedPhotoSpans();
    for (const ClusterRun& run : claim.runs) {
        // The first span ending after the run's start; the spans are merged,
        // so their ends are in order too.
        const auto it = std::upper_bound(spans.begin(), spans.end(), uint64_t(run.cluster),
                                         [](uint64_t c, const auto& span) { return c < span.second; });
        if (it != spans.end() && it->first < uint64_t(run.cluster) + run.count) return true;
    }
    return false;
}

bool CKolvex::StartsLikeJpeg(uint32_t c) {
    uint8_t head[3] = {};
    FragmentReader first(&handle_, &geometry_, base_, {{c, 1}}, 3);
    return first.ReadAt(0, head, 3) == 3 && IsJpegHead(head);
}

void CKolvex::PlanPhoto(FoundFile& file, uint64_t needed) {
    const uint32_t c = file.first_cluster;
    const uint32_t size = file.size_low();
    // Other deleted files whose clusters begin after the photo's first one;
    // one that begins at it is an older file of the same place.
    const auto after_first = [c](const std::vector<ClusterRun>& extents) {
        return std::upper_bound(extents.begin(), extents.end(), c,
                                [](uint32_t cluster, const ClusterRun& run) { return cluster < run.cluster; });
    };
    const std::vector<ClusterRun>& all_deleted = DeletedExtents(false);

    const uint64_t straight_end = std::min<uint64_t>(geometry_.cluster_bound, uint64_t(c) + needed);
    bool live_blocked = false;
    for (uint64_t n = uint64_t(c) + 1; n < straight_end && !live_blocked; ++n)
        live_blocked = InUse(uint32_t(n));
    const auto first_after = after_first(all_deleted);
    const bool crosses_deleted = first_after != all_deleted.end() && first_after->cluster < straight_end;

    FragmentReader straight(&handle_, &geometry_, base_,
                            {{c, uint32_t(std::min<uint64_t>(needed, UINT32_MAX))}}, size);
    if (!live_blocked && !crosses_deleted) {
        // Nothing says the clusters held anything else: a photo that ends
        // in its end marker is taken as whole without reading it all.
        uint8_t tail[2] = {};
        if (size >= 2 && straight.ReadAt(size - 2, tail, 2) == 2 && tail[0] == 0xFF && tail[1] == 0xD9)
            return;
        if (CheckJpeg(straight).complete) file.bytes_checked = true;
        else file.damaged = true;
        return;
    }

    // The clusters from the first one on, passing over those in use and
    // those the given deleted files held: as many pieces as that makes.
    auto join = [&](const std::vector<ClusterRun>* skip, std::vector<ClusterRun>& runs) {
        runs.assign(1, {c, 1});
        uint64_t have = 1;
        auto next_extent = skip ? after_first(*skip) : all_deleted.end();
        uint64_t skip_until = 0;
        const uint64_t last = std::min<uint64_t>(geometry_.cluster_bound,
                                                 uint64_t(c) + needed + kMaxClustersLooked);
        for (uint64_t n = uint64_t(c) + 1; have < needed && n < last; ++n) {
            if (skip) {
                while (next_extent != skip->end() && next_extent->cluster <= n) {
                    skip_until = std::max<uint64_t>(skip_until, uint64_t(next_extent->cluster) + next_extent->count);
                    ++next_extent;
                }
                if (n < skip_until) {
                    n = skip_until - 1;
                    continue;
                }
            }
            if (InUse(uint32_t(n))) continue;
            ClusterRun& back = runs.back();
            if (uint64_t(back.cluster) + back.count == n) ++back.count;
            else runs.push_back({uint32_t(n), 1});
            ++have;
        }
        return have == needed;
    };

    if (!live_blocked && CheckJpeg(straight).complete) {
        file.bytes_checked = true;
        return;
    }
    // Around the clusters in use; then also around the files whose own
    // bytes say the clusters are theirs; then around every deleted file's.
    // Older files of the photo's own place claim its clusters too, so the
    // last is tried last.
    std::vector<ClusterRun> runs;
    const std::vector<ClusterRun>* tiers[] = {nullptr, &DeletedExtents(true), &all_deleted};
    for (size_t tier = 0; tier < std::size(tiers); ++tier) {
        if (tier == 0 && !live_blocked) continue;
        if (!join(tiers[tier], runs) || runs.size() < 2) continue;
        FragmentReader joined(&handle_, &geometry_, base_, runs, size);
        if (!CheckJpeg(joined).complete) continue;
        file.pieces = std::move(runs);
        file.join_verified = true;
        return;
    }
    // A blocked straight reading may still be the photo (the clusters in
    // use hold a copy); otherwise no reading decodes.
    if (live_blocked && CheckJpeg(straight).complete) {
        file.bytes_checked = true;
        return;
    }
    file.damaged = true;
}

}  // namespace kolvex
