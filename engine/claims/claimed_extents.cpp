// SPDX-License-Identifier: GPL-3.0-or-later
#include "claims/claimed_extents.h"

#include <algorithm>

namespace kolvex {

uint64_t ClusterSpace::FirstTaken(uint32_t first, uint64_t count) const {
    for (uint64_t k = 0; k < count; ++k)
        if (Taken(uint32_t(first + k))) return k;
    return count;
}

uint64_t ClusterSpace::Capacity() const {
    const ClusterMap& map = clusters();
    const uint64_t bound = std::min<uint64_t>(map.ClusterBound(), ClustersOnMedium());
    return bound > 2 ? (bound - 2) * map.ClusterBytes() : 0;
}

void ClaimedExtents::Append(uint32_t c, uint64_t count) {
    clusters += count;
    while (count > 0) {
        if (!runs.empty() && uint64_t(runs.back().cluster) + runs.back().count == c &&
            runs.back().count < UINT32_MAX) {
            const uint32_t add = uint32_t(std::min<uint64_t>(count, UINT32_MAX - runs.back().count));
            runs.back().count += add;
            c += add;
            count -= add;
            continue;
        }
        const uint32_t n = uint32_t(std::min<uint64_t>(count, UINT32_MAX));
        runs.push_back({c, n});
        c += n;
        count -= n;
    }
}

namespace {

// Clusters from c on that the data area and the medium hold, at most want;
// flags the claim where it had to stop.
uint64_t Usable(const ClusterSpace& space, uint32_t c, uint64_t want, ClaimedExtents& claim) {
    const uint64_t bound = space.clusters().ClusterBound();
    const uint64_t medium = space.ClustersOnMedium();
    if (c < 2 || c >= bound) {
        claim.left_volume = true;
        return 0;
    }
    uint64_t n = std::min<uint64_t>(want, bound - c);
    if (n < want) claim.left_volume = true;
    if (uint64_t(c) + n > medium) {
        n = medium > c ? medium - c : 0;
        claim.past_medium = true;
    }
    return n;
}

// Steps from first to the loop's first cluster, for a loop of the given
// length: one cursor starts a loop's length ahead, both move until they meet.
uint64_t LeadIn(uint32_t first, uint64_t length, const ChainStep& step) {
    uint32_t ahead = first;
    for (uint64_t i = 0; i < length; ++i) ahead = step(ahead);
    uint32_t behind = first;
    uint64_t lead = 0;
    while (behind != ahead) {
        behind = step(behind);
        ahead = step(ahead);
        ++lead;
    }
    return lead;
}

void Truncate(ClaimedExtents& claim, uint64_t clusters) {
    while (claim.clusters > clusters && !claim.runs.empty()) {
        ClusterRun& last = claim.runs.back();
        const uint64_t drop = std::min<uint64_t>(last.count, claim.clusters - clusters);
        last.count -= uint32_t(drop);
        claim.clusters -= drop;
        if (last.count == 0) claim.runs.pop_back();
    }
}

}  // namespace

ClaimedExtents WalkChain(const ClusterSpace& space, uint32_t first, uint64_t size,
                         const ChainStep& step) {
    ClaimedExtents claim;
    const uint32_t bpc = space.clusters().ClusterBytes();
    if (size == 0 || bpc == 0) return claim;
    const uint64_t needed = (size + bpc - 1) / bpc;
    if (Usable(space, first, 1, claim) == 0) return claim;
    claim.Append(first, 1);
    // Brent's cycle finding: a loop is met within twice its length plus the
    // way into it, with nothing kept but one cluster number.
    uint32_t c = first;
    uint32_t saved = first;
    uint64_t power = 1, length = 1;
    while (claim.clusters < needed) {
        const uint32_t next = step(c);
        if (next == kChainEnd) {
            claim.short_chain = true;
            break;
        }
        if (next == kChainLinear) {
            const uint64_t want = needed - claim.clusters;
            const uint64_t n = Usable(space, c + 1, want, claim);
            claim.Append(c + 1, n);
            if (n < want) claim.short_chain = true;
            break;
        }
        if (next == saved) {
            claim.looped = true;
            // The walk went round the loop once or twice before it saw it:
            // the chain's own clusters are the way in and one round.
            Truncate(claim, LeadIn(first, length, step) + length);
            break;
        }
        if (Usable(space, next, 1, claim) == 0) break;
        claim.Append(next, 1);
        c = next;
        if (length == power) {
            saved = c;
            power *= 2;
            length = 0;
        }
        ++length;
    }
    return claim;
}

ClaimedExtents ClaimRuns(const ClusterSpace& space, const std::vector<ClusterRun>& runs,
                         uint64_t size) {
    ClaimedExtents claim;
    const uint32_t bpc = space.clusters().ClusterBytes();
    if (size == 0 || bpc == 0) return claim;
    const uint64_t needed = (size + bpc - 1) / bpc;
    for (const ClusterRun& run : runs) {
        if (claim.clusters >= needed) break;
        const uint64_t want = std::min<uint64_t>(run.count, needed - claim.clusters);
        const uint64_t n = Usable(space, run.cluster, want, claim);
        claim.Append(run.cluster, n);
        if (n < want) break;
    }
    if (claim.clusters < needed && claim.Whole()) claim.short_chain = true;
    return claim;
}

}  // namespace kolvex
