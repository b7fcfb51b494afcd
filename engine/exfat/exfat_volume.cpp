// SPDX-License-Identifier: GPL-3.0-or-later
#include "exfat/exfat_volume.h"

#include <algorithm>
#include <cstring>

#include "claims/claimed_extents.h"
#include "platform/limit_notes.h"

namespace kolvex {

// The OEM name at byte 3 and the 0xAA55 signature at 510 identify the sector; bytes 108 and 109
// hold log2 of the sector size and of the sectors per cluster, so a shift of 9 and 3 gives
// 512-byte sectors and 4096-byte clusters.
std::optional<ExFatGeometry> ExFatGeometry::FromBootSector(ByteView s, uint64_t volume_bytes) {
    static const char kName[] = "EXFAT   ";
    if (!s.equals(3, kName, 8) || s.le16(510) != 0xAA55) return std::nullopt;
    const uint8_t sector_shift = s.u8(108), cluster_shift = s.u8(109);
    // Sectors run from 512 to 4096 bytes, and the two shifts together stay at or below 25, so a
    // cluster is at most 32 MiB and bytes_per_cluster cannot overflow.
    if (sector_shift < 9 || sector_shift > 12 || cluster_shift > 25 - sector_shift)
        return std::nullopt;
    ExFatGeometry g;
    g.bytes_per_sector = 1u << sector_shift;
    g.bytes_per_cluster = g.bytes_per_sector << cluster_shift;
    // The FAT's place and length and the heap's start are stored in sectors; they are shifted to
    // bytes in 64 bits.
    g.fat_offset = uint64_t(s.le32(80)) << sector_shift;
    g.fat_bytes = uint64_t(s.le32(84)) << sector_shift;
    g.heap_offset = uint64_t(s.le32(88)) << sector_shift;
    g.cluster_count = s.le32(92);
    g.root_cluster = s.le32(96);
    // The FAT must hold four bytes per cluster plus the two entries before cluster 2 (1000
    // clusters need at least 4008 bytes), and the heap must start after it.
    if (g.cluster_count == 0 || g.cluster_count > 0xFFFFFFF5u || g.fat_offset == 0 ||
        g.fat_bytes < (uint64_t(g.cluster_count) + 2) * 4 || g.heap_offset < g.fat_offset + g.fat_bytes ||
        !g.IsCluster(g.root_cluster))
        return std::nullopt;
    // The FAT and the root's first cluster must be there to read.
    if (g.fat_offset + g.fat_bytes > volume_bytes ||
        g.ClusterOffset(g.root_cluster) + g.bytes_per_cluster > volume_bytes)
        return std::nullopt;
    // A heap declared larger than the volume holds (a crafted or cut image)
    // is taken at the size there is: no file is given clusters that are not.
    const uint64_t held = (volume_bytes - g.heap_offset) / g.bytes_per_cluster;
    // The subtraction cannot wrap, since the root's cluster was just found inside the volume and
    // lies at or past heap_offset; for example, 10 MiB with the heap at 1 MiB and 4096-byte
    // clusters holds 2304, so a declared 5000 becomes 2304.
    if (held < g.cluster_count) g.cluster_count = uint32_t(held);
    return g;
}

bool ExFatVolume::ReadAt(uint64_t offset, void* buffer, size_t length) const {
    // Comparing length with the room left after offset avoids computing offset + length, which
    // could overflow; a short read counts as a failure.
    if (offset > volume_bytes_ || length > volume_bytes_ - offset) return false;
    return handle_->ReadAt(offset, buffer, length) == int64_t(length);
}

// One 64 KiB page aligned down is kept per cache: a byte at 70000 loads the page at 65536 and is
// found 4464 bytes in; only the one byte at the returned pointer is sure to be inside the page.
const uint8_t* ExFatVolume::PageByte(Page& page, uint64_t at) {
    const uint64_t start = at / kPage * kPage;
    if (page.at != start) {
        // The page is zeroed first, so bytes past the volume's end read as zero in its last page.
        page.bytes.assign(kPage, 0);
        const uint64_t left = volume_bytes_ > start ? volume_bytes_ - start : 0;
        const size_t want = size_t(std::min<uint64_t>(kPage, left));
        if (want == 0 || handle_->ReadAt(start, page.bytes.data(), want) != int64_t(want)) {
            // A failed read leaves no page cached, so the next call reads again instead of using
            // stale bytes.
            page.at = UINT64_MAX;
            return nullptr;
        }
        page.at = start;
    }
    const size_t inside = size_t(at - start);
    return inside < page.bytes.size() ? page.bytes.data() + inside : nullptr;
}

uint32_t ExFatVolume::FatEntry(uint32_t c) {
    const uint64_t at = geometry_.fat_offset + uint64_t(c) * 4;
    // Besides the bound on fat_bytes, the four-byte alignment keeps an entry from straddling two
    // pages, so p[0] to p[3] lie in one page.
    if (uint64_t(c) * 4 + 4 > geometry_.fat_bytes || at % 4 != 0) return 0;
    const uint8_t* p = PageByte(fat_page_, at);
    return p ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24 : 0;
}

bool ExFatVolume::InUse(uint32_t c) {
    if (!HasBitmap() || !geometry_.IsCluster(c) || !geometry_.IsCluster(bitmap_cluster_)) return false;
    // Bit c - 2 of the bitmap, least significant first: cluster 13 is bit 3 of byte 1.
    const uint64_t bit = c - 2;
    if (bit / 8 >= bitmap_bytes_) return false;
    // The bitmap is written contiguously by every formatter seen; its own
    // chain is not followed.
    const uint64_t at = geometry_.ClusterOffset(bitmap_cluster_) + bit / 8;
    const uint8_t* p = PageByte(bitmap_page_, at);
    return p && (*p >> (bit % 8) & 1);
}

bool ExFatVolume::BitmapWord(uint32_t c, uint64_t& word) {
    word = 0;
    // With c - 2 a multiple of 64 the byte is a multiple of 8; together with an aligned bitmap
    // start the word never crosses a page.
    if (!HasBitmap() || !geometry_.IsCluster(bitmap_cluster_) || c < 2 || (c - 2) % 64 != 0) return false;
    const uint64_t byte = uint64_t(c - 2) / 8;
    if (byte + 8 > bitmap_bytes_) return false;
    const uint64_t at = geometry_.ClusterOffset(bitmap_cluster_) + byte;
    // Eight bytes from a multiple of eight never cross a page.
    const uint8_t* p = at % 8 == 0 ? PageByte(bitmap_page_, at) : nullptr;
    if (!p || size_t(at % kPage) + 8 > bitmap_page_.bytes.size()) return false;
    // The bytes are assembled little-endian, so bit k of word is cluster c + k.
    for (int k = 7; k >= 0; --k) word = word << 8 | p[k];
    return true;
}

bool ExFatVolume::BitmapWordFree(uint32_t c) {
    uint64_t word = 0;
    return BitmapWord(c, word) && word == 0;
}

// The result is an offset from first, not a cluster number: with first 2 and count 200, free words
// skip k 0, 64 and 128, and then k 192 to 199 are tested one by one.
uint64_t ExFatVolume::FirstInUse(uint32_t first, uint64_t count) {
    if (!HasBitmap()) return count;
    uint64_t k = 0;
    while (k < count) {
        const uint64_t c = uint64_t(first) + k;
        uint64_t word = 0;
        // Whole words of free clusters at a time: a file claiming most of a
        // large volume costs its bitmap's words, not its clusters.
        if (c >= 2 && (c - 2) % 64 == 0 && count - k >= 64 && c - 2 + 64 <= geometry_.cluster_count &&
            BitmapWord(uint32_t(c), word) && word == 0) {
            k += 64;
            continue;
        }
        if (InUse(uint32_t(c))) return k;
        ++k;
    }
    return count;
}

namespace {

void Append(std::vector<ClusterRun>& runs, uint32_t c, uint32_t count = 1) {
    // Adjacent clusters merge: a run {5, 3} followed by 8 becomes {5, 4}.
    if (!runs.empty() && runs.back().cluster + runs.back().count == c)
        runs.back().count += count;
    else
        runs.push_back({c, count});
}

}  // namespace

bool ExFatVolume::Runs(const ClusterSpace& space, uint32_t first, uint64_t length, bool contiguous,
                       std::vector<ClusterRun>& runs, bool* skipped) {
    runs.clear();
    if (skipped) *skipped = false;
    if (length == 0) return true;
    // Rounded up: 10000 bytes in 4096-byte clusters need 3.
    const uint64_t needed = (length + geometry_.bytes_per_cluster - 1) / geometry_.bytes_per_cluster;
    if (!geometry_.IsCluster(first) || needed > geometry_.cluster_count) return false;
    if (!contiguous) {
        uint64_t walked = 0;
        bool spent = false;
        const ClaimedExtents claim = WalkChain(space, first, length, [&](uint32_t c) -> uint32_t {
            // Every chain step counts against the shared budget; when it runs out, the walk ends
            // as if at the chain's end, and the limit is noted once.
            if (++walked >= wasted_left_) {
                spent = true;
                return kChainEnd;
            }
            const uint32_t next = FatEntry(c);
            return next == 0xFFFFFFFFu ? kChainEnd : next;
        });
        if (spent) NoteLimit(KOLVEX_LIMIT_CHAIN_WALK);
        const bool whole = !spent && claim.Whole() && claim.clusters == needed;
        // The last cluster the claim holds, whose FAT entry must then mark the end.
        const uint32_t c = claim.runs.empty() ? first : claim.runs.back().cluster + claim.runs.back().count - 1;
        // A chain of the right length ends there; one that goes on (or
        // loops back) is not this file's.
        if (whole && FatEntry(c) == 0xFFFFFFFFu) {
            runs = claim.runs;
            return true;
        }
        // A chain that did not fit costs its steps, so many files pointing at one long or looping
        // chain exhaust the budget.
        Waste(walked);
        if (HasBitmap()) {
            uint64_t taken = 0, passed = 0;
            // The first cluster is always taken, even when marked in use; later clusters in use
            // are passed over as a live file's.
            for (uint32_t c2 = first; taken < needed && geometry_.IsCluster(c2); ++c2) {
                // 64 free clusters in a row are taken at once: files claiming
                // most of a large volume cost a walk of its bitmap's words.
                if (c2 != first && (c2 - 2) % 64 == 0 && needed - taken >= 64 && geometry_.IsCluster(c2 + 63) &&
                    BitmapWordFree(c2)) {
                    Append(runs, c2, 64);
                    taken += 64;
                    c2 += 63;
                    continue;
                }
                if (c2 != first && InUse(c2)) {
                    if (skipped) *skipped = true;
                    // Passing over used clusters also draws on the budget; once it is spent, the
                    // file stays short and fails below.
                    if (++passed >= wasted_left_) {
                        NoteLimit(KOLVEX_LIMIT_CHAIN_WALK);
                        break;
                    }
                    continue;
                }
                Append(runs, c2);
                ++taken;
            }
            // Clusters passed over are always charged; on failure the clusters taken are charged
            // too and no runs are returned.
            Waste(passed);
            if (taken == needed) return true;
            Waste(taken);
            runs.clear();
            return false;
        }
    }
    // Reached for contiguous files, and for chained ones whose chain failed on a volume without a
    // bitmap: one straight run, which must end inside the heap (first 2 with 100 clusters allows
    // 100).
    if (uint64_t(first - 2) + needed > geometry_.cluster_count) return false;
    runs.push_back({first, uint32_t(needed)});
    return true;
}

void ExFatVolume::Chain(uint32_t first, uint32_t max_clusters, std::vector<ClusterRun>& runs) {
    runs.clear();
    uint32_t c = first;
    // The walk stops at any entry that is not a cluster (0 for unreadable, the end mark
    // 0xFFFFFFFF), and max_clusters bounds a looping chain.
    for (uint32_t i = 0; i < max_clusters && geometry_.IsCluster(c); ++i) {
        Append(runs, c);
        c = FatEntry(c);
    }
}

}  // namespace kolvex
