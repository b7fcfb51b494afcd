#include "recognisers/bmp_plugin.h"

#include "platform/byte_view.h"
#include "recognisers/read_window.h"

namespace kolvex {
namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;

bool IsKnownBitCount(uint16_t bits) {
    switch (bits) {
    case 0: case 1: case 4: case 8: case 16: case 24: case 32: return true;
    default: return false;
    }
}

// Whether a plain 40-byte information header follows the file header.
bool HasInfoHeader(VolumeReader& reader, uint32_t cluster, uint32_t cluster_bound,
                   uint32_t cluster_size) {
    ReadWindow window(reader, cluster, cluster_bound, cluster_size);
    uint8_t info[kInfoHeaderSize];
    if (!window.skip(kFileHeaderSize) || !window.read(info, sizeof info)) return false;
    const ByteView header(info, sizeof info);
    return header.le32(0) == kInfoHeaderSize && header.le16(12) == 1 &&
           IsKnownBitCount(header.le16(14));
}

}  // namespace

bool BmpPlugin::Recognize(const uint8_t* data, uint32_t available, VolumeReader& reader,
                          uint32_t cluster, uint32_t cluster_bound, uint32_t cluster_size,
                          int32_t found_count, uint64_t& size, const char*& extension,
                          uint32_t&) {
    size = 0;
    if (available < kFileHeaderSize || data[0] != 'B' || data[1] != 'M') return true;
    if (!HasInfoHeader(reader, cluster, cluster_bound, cluster_size)) return true;
    size = ByteView(data, available).le32(2);
    if (size == 0) return true;
    extension = "bmp";
    return Report(nullptr, extension, GetKind(), size, found_count, cluster, cluster_bound);
}

}  // namespace kolvex
