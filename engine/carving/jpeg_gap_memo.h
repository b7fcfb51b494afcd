// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

namespace kolvex {

// What the gap searches of one scan have learnt about the clusters ahead:
// how each looks, and where a run of clusters that cannot continue a JPEG
// (junk, or whole photos) ends. The searches from many broken starts cover
// the same clusters; with this each cluster is read, classified and decoded
// as a photo once per scan rather than once per start.
class JpegGapMemo {
public:
    static constexpr uint8_t kNotRead = 0xFF;

    // Clusters before `cluster` are not asked about again.
    void Forget(uint32_t cluster);
    uint8_t Look(uint32_t cluster) { return At(cluster) ? looks_[cluster - base_] : kNotRead; }
    void SetLook(uint32_t cluster, uint8_t look) { Grow(cluster), looks_[cluster - base_] = look; }
    // The first cluster after `cluster` that may continue a JPEG; 0 when
    // not known yet.
    uint32_t PassTo(uint32_t cluster) { return At(cluster) ? passes_[cluster - base_] : 0; }
    void SetPassTo(uint32_t cluster, uint32_t to) { Grow(cluster), passes_[cluster - base_] = to; }
    std::vector<uint8_t>& buffer() { return buffer_; }

    // What the joins' decodes may still read once the scan has passed
    // `scanned` bytes: a fixed allowance and more for every byte passed, so
    // that starts sharing one long continuation cannot each decode it.
    uint64_t DecodeAllowance(uint64_t scanned) const {
        const uint64_t allowed = kFreeDecodeBytes + kDecodeBytesPerScannedByte * scanned;
        return allowed > decoded_ ? allowed - decoded_ : 0;
    }
    void Decoded(uint64_t bytes) { decoded_ += bytes; }

    static constexpr uint64_t kFreeDecodeBytes = 32ull << 20;
    static constexpr uint64_t kDecodeBytesPerScannedByte = 4;

private:
    bool At(uint32_t cluster) const {
        return cluster >= base_ && cluster - base_ < looks_.size();
    }
    void Grow(uint32_t cluster);

    uint32_t base_ = 0;
    std::vector<uint8_t> looks_;
    std::vector<uint32_t> passes_;
    std::vector<uint8_t> buffer_;
    uint64_t decoded_ = 0;
};

}  // namespace kolvex
