// Arbitrary bytes as a volume: the ZIP, 7z, RAR and compound-document
// recognisers asked at its first clusters, reading on as far as the bytes go.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "fat/geometry.h"
#include "io/volume_reader.h"
#include "memory_volume.h"
#include "recognisers/ms_cbf_plugin.h"
#include "recognisers/rar_plugin.h"
#include "recognisers/seven_zip_plugin.h"
#include "recognisers/zip_plugin.h"

namespace {

uint8_t Callback(void*, const char* extension, int32_t, uint32_t size_low, uint32_t size_high,
                 int32_t, uint32_t, uint32_t, intptr_t) {
    // A recogniser never reports an empty file or one without a name.
    if (!extension || (size_low == 0 && size_high == 0)) std::abort();
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr uint32_t kCluster = 512;
    if (size == 0 || size > (4u << 20)) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    bytes.resize((size + kCluster - 1) / kCluster * kCluster, 0);
    kolvex::FileHandle handle = kolvex::fuzz::MemoryVolume(bytes.data(), bytes.size());
    if (!handle.valid()) return 0;
    const uint8_t zero[512] = {};
    const kolvex::FatGeometry geometry = kolvex::FatGeometry::FromBootSector(
        kolvex::ByteView(zero, sizeof zero), uint32_t(bytes.size() / 512));
    kolvex::VolumeReader reader(&handle, &geometry, 256 * 1024, 0);
    kolvex::OpenXmlPlugin zip(Callback, 0);
    kolvex::SevenZipPlugin seven(Callback, 0);
    kolvex::RarPlugin rar(Callback, 0);
    kolvex::MsCbfPlugin cbf(Callback, 0);
    kolvex::Plugin* plugins[] = {&zip, &seven, &rar, &cbf};
    const uint32_t clusters = uint32_t(bytes.size() / kCluster);
    for (uint32_t c = 0; c < std::min<uint32_t>(clusters, 4); ++c) {
        const uint32_t cluster = c + 2;
        for (kolvex::Plugin* plugin : plugins) {
            reader.Seek(123, 0);
            uint64_t found = 0;
            const char* extension = nullptr;
            uint32_t first = cluster;
            plugin->Recognize(bytes.data() + size_t(c) * kCluster,
                              uint32_t(bytes.size() - size_t(c) * kCluster), reader, cluster,
                              geometry.cluster_bound, kCluster, 0, found, extension, first);
            if (reader.Tell() != 123) std::abort();  // the reader must be put back
            if (found != 0 && !extension) std::abort();
        }
    }
    return 0;
}
