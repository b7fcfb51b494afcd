#include "recognisers/seven_zip_plugin.h"

#include <cstring>

#include "platform/byte_view.h"
#include "recognisers/read_window.h"

namespace kolvex {
namespace {

constexpr uint8_t kSignature[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};

}  // namespace

bool SevenZipPlugin::Recognize(const uint8_t* data, uint32_t available, VolumeReader& reader,
                               uint32_t cluster, uint32_t cluster_bound, uint32_t cluster_size,
                               int32_t found_count, uint64_t& size, const char*& extension,
                               uint32_t& first_cluster) {
    if (available < 32 || std::memcmp(data, kSignature, sizeof kSignature) != 0) {
        size = 0;
        return true;
    }
    return RecognizeCandidate(data, available, reader, cluster, cluster_bound, cluster_size,
                              found_count, size, extension, first_cluster);
}

bool SevenZipPlugin::RecognizeCandidate(const uint8_t* data, uint32_t available,
                                        VolumeReader& reader, uint32_t cluster,
                                        uint32_t cluster_bound, uint32_t cluster_size,
                                        int32_t found_count, uint64_t& size, const char*& extension,
                                        uint32_t&) {
    size = 0;
    // Rejected from the buffer before the reader is touched.
    if (available < 32 || std::memcmp(data, kSignature, sizeof kSignature) != 0) return true;
    {
        ReadWindow window(reader, cluster, cluster_bound, cluster_size);
        uint8_t header[32];
        if (!window.read(header, sizeof header)) return true;
        const ByteView view(header, sizeof header);
        if (!view.equals(0, kSignature, sizeof kSignature)) return true;
        uint64_t rest = 0;
        if (!checked_add(view.le64(12), view.le64(20), rest)) return true;
        // Beyond the window anyway; also keeps the count a positive skip.
        if (rest > window.limit()) return true;
        if (!window.skip(int64_t(rest))) return true;
        size = window.offset();
    }
    if (size == 0) return true;
    extension = "7z";
    return Report(nullptr, extension, GetKind(), size, found_count, cluster, cluster_bound);
}

}  // namespace kolvex
