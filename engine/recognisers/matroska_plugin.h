// Matroska: the EBML header followed by Segment elements.
#pragma once

#include "recognisers/plugin.h"

namespace kolvex {

class MatroskaPlugin : public Plugin {
public:
    MatroskaPlugin(ScanCallback callback, intptr_t user) : Plugin(callback, user) {}

    bool MayStartWith(uint8_t byte) const override { return byte == 0x1A; }
    bool Recognize(const uint8_t* data, uint32_t available, VolumeReader& reader, uint32_t cluster,
                   uint32_t cluster_bound, uint32_t cluster_size, int32_t found_count,
                   uint64_t& size, const char*& extension, uint32_t& first_cluster) override;
    int32_t GetKind() const override { return kind::kMatroska; }

private:
    // The walk, for a cluster that starts like a file of this format; kept
    // out of line so that rejecting the other clusters stays cheap.
    [[gnu::noinline]] bool RecognizeCandidate(const uint8_t* data, uint32_t available,
                                              VolumeReader& reader, uint32_t cluster,
                                              uint32_t cluster_bound, uint32_t cluster_size,
                                              int32_t found_count, uint64_t& size,
                                              const char*& extension, uint32_t& first_cluster);
};

}  // namespace kolvex
