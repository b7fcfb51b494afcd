// PSD: the header and its four sections, then raw or RLE image data.
#pragma once

#include "recognisers/plugin.h"

namespace kolvex {

class PsdPlugin final : public Plugin {
public:
    using Plugin::Plugin;

    bool Recognize(const uint8_t* data, uint32_t available, VolumeReader& reader,
                   uint32_t cluster, uint32_t cluster_bound, uint32_t cluster_size,
                   int32_t found_count, uint64_t& size, const char*& extension,
                   uint32_t& first_cluster) override;
    bool MayStartWith(uint8_t byte) const override { return byte == '8'; }
    int32_t GetKind() const override { return kind::kBmp; }
};

}  // namespace kolvex
