// JPEG, TIFF and GIF: candidates chosen by signature through the file-type
// table, measured by decoding them from the volume (image_decoders.h).
#pragma once

#include "recognisers/plugin.h"
#include "recognisers/pre_selection.h"

namespace kolvex {

class GdiPlusPlugin final : public Plugin {
public:
    GdiPlusPlugin(ScanCallback callback, intptr_t user)
        : Plugin(callback, user), candidates_(kind::kImage) {}

    // The decoders are linked in; there is nothing to start.
    bool IsReady() const override { return true; }
    bool MayStartWith(uint8_t byte) const override { return candidates_.MayStartWith(byte); }
    bool Recognize(const uint8_t* data, uint32_t available, VolumeReader& reader,
                   uint32_t cluster, uint32_t cluster_bound, uint32_t cluster_size,
                   int32_t found_count, uint64_t& size, const char*& extension,
                   uint32_t& first_cluster) override;
    int32_t GetKind() const override { return kind::kImage; }

private:
    PreSelection candidates_;
};

}  // namespace kolvex
