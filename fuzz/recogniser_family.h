// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as a volume, asked at its first clusters by a family of
// recognisers: each must put the reader back and report only named,
// non-empty files.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fat/geometry.h"
#include "io/volume_reader.h"
#include "memory_volume.h"
#include "recognisers/plugin.h"

namespace kolvex::fuzz {

inline uint8_t StrictCallback(void*, const char* extension, int32_t, uint32_t size_low,
                              uint32_t size_high, int32_t, uint32_t, uint32_t, intptr_t) {
    if (!extension || (size_low == 0 && size_high == 0)) std::abort();
    return 1;
}

inline int AskEach(const uint8_t* data, size_t size, const std::vector<std::unique_ptr<Plugin>>& family) {
    constexpr uint32_t kCluster = 512;
    if (size == 0 || size > (4u << 20)) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    bytes.resize((size + kCluster - 1) / kCluster * kCluster, 0);
    FileHandle handle = MemoryVolume(bytes.data(), bytes.size());
    if (!handle.valid()) return 0;
    const uint8_t zero[512] = {};
    const FatGeometry geometry =
        FatGeometry::FromBootSector(ByteView(zero, sizeof zero), uint32_t(bytes.size() / 512));
    VolumeReader reader(&handle, &geometry, 256 * 1024, 0);
    const uint32_t clusters = uint32_t(bytes.size() / kCluster);
    for (uint32_t c = 0; c < std::min<uint32_t>(clusters, 4); ++c) {
        const uint32_t cluster = c + 2;
        for (const auto& plugin : family) {
            reader.Seek(123, 0);
            RecogniseResult result;
            plugin->Recognize({ByteView(bytes.data(), bytes.size()).from(size_t(c) * kCluster), reader, cluster,
                               geometry.cluster_bound, kCluster, 0},
                              result);
            if (reader.Tell() != 123) std::abort();  // the reader must be put back
            if (result.size != 0 && !result.extension) std::abort();
        }
    }
    return 0;
}

template <typename... Recognisers>
int AskFamily(const uint8_t* data, size_t size) {
    // Stateful recognisers keep their state across the clusters, as in a scan.
    std::vector<std::unique_ptr<Plugin>> family;
    (family.push_back(std::make_unique<Recognisers>(StrictCallback, 0)), ...);
    return AskEach(data, size, family);
}

}  // namespace kolvex::fuzz
