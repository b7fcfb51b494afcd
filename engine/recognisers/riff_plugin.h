// RIFF forms (AVI, WAV, MIDI, DIB, multimedia movie, palette), sized from the
// RIFF header in the scan buffer alone.
#pragma once

#include "recognisers/plugin.h"

namespace kolvex {

class RiffPlugin : public Plugin {
public:
    RiffPlugin(ScanCallback callback, intptr_t user) : Plugin(callback, user) {}

    bool MayStartWith(uint8_t byte) const override { return byte == 'R'; }
    bool Recognize(const uint8_t* data, uint32_t available, VolumeReader& reader, uint32_t cluster,
                   uint32_t cluster_bound, uint32_t cluster_size, int32_t found_count,
                   uint64_t& size, const char*& extension, uint32_t& first_cluster) override;
    int32_t GetKind() const override { return kind::kRiff; }
};

}  // namespace kolvex
