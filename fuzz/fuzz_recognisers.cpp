// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as the clusters of a small volume: every recogniser of the
// catalogue asked at its first clusters, in order, as the scan asks them.
// After every call the reader must be where it was, a reported file must
// have a size and an extension, and a recogniser that declines a first byte
// must indeed find nothing there.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "fat/geometry.h"
#include "io/volume_reader.h"
#include "memory_volume.h"
#include "recognisers/catalogue.h"

namespace {

uint8_t Callback(void*, const char* extension, int32_t, uint32_t size_low, uint32_t size_high,
                 int32_t, uint32_t, uint32_t, intptr_t) {
    if (!extension || (size_low == 0 && size_high == 0)) std::abort();
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr uint32_t kUnit = 512;
    if (size == 0 || size > (4u << 20)) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    bytes.resize((size + kUnit - 1) / kUnit * kUnit, 0);
    kolvex::FileHandle handle = kolvex::fuzz::MemoryVolume(bytes.data(), bytes.size());
    if (!handle.valid()) return 0;
    kolvex::FatGeometry geometry;  // 512-byte units numbered from 2
    geometry.total_clusters = uint32_t(bytes.size() / kUnit);
    geometry.cluster_bound = geometry.total_clusters + 2;
    // A small reader buffer, so that long reads meet its capacity too.
    kolvex::VolumeReader reader(&handle, &geometry, 64 * 1024, 0);
    kolvex::Catalogue catalogue = kolvex::CreateCatalogue(Callback, 0);
    const uint32_t units = geometry.total_clusters;
    for (uint32_t u = 0; u < std::min<uint32_t>(units, 8); ++u) {
        const uint32_t cluster = u + 2;
        const uint64_t entry = 77 + u;
        reader.Seek(int64_t(entry), 0);
        const kolvex::ClusterContext context{kolvex::ByteView(bytes.data(), bytes.size()).from(size_t(u) * kUnit), reader,
                                             cluster, geometry.cluster_bound, kUnit, 0};
        for (const auto& recogniser : catalogue) {
            kolvex::RecogniseResult result;
            const bool go_on = recogniser->Recognize(context, result);
            const uint64_t found = result.size;
            if (reader.Tell() != entry) std::abort();  // the reader must be put back
            if (!go_on || (found != 0 && !result.extension) || result.first_cluster > cluster)
                std::abort();
            if (found != 0 && !recogniser->MayStartWith(context.bytes.u8(0))) std::abort();
            if (found != 0) break;
        }
    }
    return 0;
}
