// BMP: "BM" and a 40-byte information header; the size is the file header's.
#pragma once

#include "recognisers/plugin.h"

namespace kolvex {

class BmpPlugin final : public Plugin {
public:
    using Plugin::Plugin;

    bool Recognize(const uint8_t* data, uint32_t available, VolumeReader& reader,
                   uint32_t cluster, uint32_t cluster_bound, uint32_t cluster_size,
                   int32_t found_count, uint64_t& size, const char*& extension,
                   uint32_t& first_cluster) override;
    bool MayStartWith(uint8_t byte) const override { return byte == 'B'; }
    int32_t GetKind() const override { return kind::kBmp; }
};

}  // namespace kolvex
