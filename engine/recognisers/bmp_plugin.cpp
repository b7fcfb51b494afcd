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
bool HasInfoHeader(const ClusterContext& context) {
    ReadWindow window(context);
    uint8_t info[kInfoHeaderSize];
    if (!window.skip(kFileHeaderSize) || !window.read(info, sizeof info)) return false;
    const ByteView header(info, sizeof info);
    return header.le32(0) == kInfoHeaderSize && header.le16(12) == 1 &&
           IsKnownBitCount(header.le16(14));
}

}  // namespace

bool BmpPlugin::RecognizeCandidate(const ClusterContext& context, RecogniseResult& result) {
    const ByteView head(context.data, context.available);
    if (!head.has_range(0, kFileHeaderSize) || !head.equals(0, "BM", 2)) return true;
    if (!HasInfoHeader(context)) return true;
    return Report(context, result, head.le32(2), "bmp");
}

}  // namespace kolvex
