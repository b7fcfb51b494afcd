// PNG: the signature, then chunks walked up to IEND.
#pragma once

#include "recognisers/plugin.h"

namespace kolvex {

class PngPlugin final : public Plugin {
public:
    using Plugin::Plugin;

    // A file whose IEND ends further than this from its start is not taken.
    static constexpr uint64_t kMaxSize = 100ull * 1024 * 1024;

    bool Recognize(const uint8_t* data, uint32_t available, VolumeReader& reader,
                   uint32_t cluster, uint32_t cluster_bound, uint32_t cluster_size,
                   int32_t found_count, uint64_t& size, const char*& extension,
                   uint32_t& first_cluster) override;
    bool MayStartWith(uint8_t byte) const override { return byte == 0x89; }
    int32_t GetKind() const override { return kind::kPng; }
};

}  // namespace kolvex
