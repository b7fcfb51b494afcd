// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as a run of clusters: the marker recogniser asked at every
// cluster in turn, as the scan does, with begins left open across clusters.
#include <cstdlib>
#include <vector>

#include "fat/geometry.h"
#include "io/volume_reader.h"
#include "memory_volume.h"
#include "recognisers/marker_formats.h"

namespace {

uint8_t Callback(void*, const char* extension, int32_t kind, uint32_t size_low,
                 uint32_t size_high, int32_t, uint32_t, uint32_t, intptr_t) {
    if (!extension || (size_low == 0 && size_high == 0) || kind < kolvex::kind::kPdf ||
        kind > kolvex::kind::kMpegVideo)
        std::abort();
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The first byte picks a small cluster size, so that many clusters and
    // their seams come out of short inputs.
    const uint32_t cluster_size = 8u << (data[0] % 7);  // 8 to 512 bytes
    ++data;
    --size;
    std::vector<uint8_t> bytes(data, data + size);
    bytes.resize((size + 511) / 512 * 512, 0);
    kolvex::FileHandle handle = kolvex::fuzz::MemoryVolume(bytes.data(), bytes.size());
    const uint8_t zero[512] = {};
    const kolvex::FatGeometry geometry = kolvex::FatGeometry::FromBootSector(
        kolvex::ByteView(zero, sizeof zero), uint32_t(bytes.size() / 512));
    kolvex::VolumeReader reader(&handle, &geometry, 4096, 0);
    kolvex::BeginEngPlugin plugin(Callback, 0);
    const uint32_t clusters = uint32_t(size / cluster_size);
    for (uint32_t c = 0; c < clusters; ++c) {
        const uint32_t cluster = c + 2;
        reader.Seek(77, 0);
        kolvex::RecogniseResult result;
        plugin.Recognize({kolvex::ByteView(bytes.data(), size).from(size_t(c) * cluster_size), reader, cluster, clusters + 2,
                          cluster_size, 0},
                         result);
        if (reader.Tell() != 77) std::abort();
        if (result.size != 0 &&
            (result.first_cluster > cluster || plugin.GetKind() < kolvex::kind::kPdf))
            std::abort();
    }
    return 0;
}
