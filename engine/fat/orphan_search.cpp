// SPDX-License-Identifier: GPL-3.0-or-later
// After a quick format the FAT and root directory are new and empty, but
// the old folders' clusters still hold their entries. One sequential pass
// over the data area finds them by their "." and ".." pair, and the walk
// lists their files under "\$Orphans".
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "fat/fat_undeleter.h"

namespace kolvex {

namespace {

// Folders kept at most: one pair of numbers each.
constexpr size_t kMaxOrphanFolders = 1u << 20;
// Bytes read per step of the pass.
constexpr uint64_t kPassBlock = 4u << 20;

bool IsDotPair(ByteView cluster, uint32_t c, uint32_t& parent) {
    const FatDirEntry dot(cluster.data());
    const FatDirEntry dotdot(cluster.data() + kFatDirEntrySize);
    if (std::memcmp(dot.name(), ".          ", 11) != 0 || std::memcmp(dotdot.name(), "..         ", 11) != 0)
        return false;
    if (!dot.is_directory() || !dotdot.is_directory() || dot.first_cluster() != c) return false;
    parent = dotdot.first_cluster();
    return true;
}

}  // namespace

bool CKolvex::LooksQuickFormatted() const {
    if (!files_.empty() || !(mode_ & KOLVEX_RECURSE_DELETED_DIRS) || fat_size_ == 0) return false;
    // A new FAT holds little more than a FAT32 root's cluster or two.
    const uint64_t most = std::max<uint64_t>(16, geometry_.total_clusters / 64);
    // Clusters the table has no entry for read as chain ends, in use; the
    // walk stops once the count says no.
    const uint64_t bits = geometry_.fat_type;
    const uint64_t entries = bits ? fat_size_ * 8 / bits : 0;
    const uint64_t bound = geometry_.cluster_bound;
    uint64_t used = bound > entries ? bound - std::max<uint64_t>(entries, 2) : 0;
    for (uint64_t c = 2; c < std::min(bound, entries) && used <= most; ++c) {
        if (fat_.Entry(uint32_t(c)) != 0) ++used;
    }
    return used <= most;
}

void CKolvex::SearchOrphanDirectories() {
    const uint32_t bpc = geometry_.bytes_per_cluster;
    if (bpc < 2 * kFatDirEntrySize || geometry_.cluster_bound <= 2) return;
    // The pass: every cluster's first two entries. Small clusters are read
    // block by block; of large ones only the first sector each, which cuts
    // the bytes read by the cluster size over 512.
    std::vector<std::pair<uint32_t, uint32_t>> folders;  // cluster, parent
    const bool sparse_reads = bpc >= 16 * 1024;
    const uint32_t step = sparse_reads ? 512 : bpc;
    const uint32_t per_block = sparse_reads ? 1 : uint32_t(std::max<uint64_t>(1, kPassBlock / bpc));
    std::vector<uint8_t> block(size_t(per_block) * step);
    for (uint32_t c = 2; c < geometry_.cluster_bound && folders.size() < kMaxOrphanFolders;) {
        const uint32_t n = std::min<uint32_t>(per_block, geometry_.cluster_bound - c);
        const uint64_t at = base_ + geometry_.ClusterToOffset(c, false);
        const int64_t got = handle_.ReadAt(at, block.data(), size_t(n) * step);
        if (got <= 0) break;
        const uint32_t whole = uint32_t(uint64_t(got) / step);
        for (uint32_t i = 0; i < whole; ++i) {
            uint32_t parent = 0;
            if (!IsMarked(c + i) && IsDotPair(ByteView(block.data() + size_t(i) * step, step), c + i, parent))
                folders.emplace_back(c + i, parent);
        }
        if (whole < n) break;  // the volume ends early
        c += n;
    }
    if (folders.empty()) return;

    std::unordered_set<uint32_t> found;
    for (const auto& f : folders) found.insert(f.first);
    // Folders whose parent was the old root (or is lost) first; the others
    // are met inside them, and walked on their own only if not.
    std::stable_partition(folders.begin(), folders.end(),
                          [&](const auto& f) { return !found.count(f.second); });
    const uint32_t orphans = folders_.Enter(FolderPaths::kRoot, u"$Orphans", "$Orphans");
    for (const auto& f : folders) {
        if (IsMarked(f.first)) continue;
        std::string name = "Folder" + std::to_string(f.first);
        folder_ = folders_.Enter(orphans, std::u16string(name.begin(), name.end()), name);
        lfn_.clear();
        WalkOrphanDirectory(f.first);
    }
}

}  // namespace kolvex
