#include "recognisers/png_plugin.h"

#include <cstring>

#include "platform/byte_view.h"
#include "recognisers/read_window.h"

namespace kolvex {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Distance from the file start to the end of IEND, or 0.
uint64_t MeasurePng(const ClusterContext& context) {
    ReadWindow window(context);
    uint8_t field[4];
    if (!window.skip(sizeof kSignature) || !window.read(field, 4)) return 0;
    uint32_t length = ByteView(field, 4).be32(0);
    for (bool first = true;; first = false) {
        uint8_t type[4];
        if (!window.read(type, 4)) return 0;
        if (first && std::memcmp(type, "IHDR", 4) != 0) return 0;
        // Data and CRC; in 64 bits, so a length near 4 GiB cannot wrap into
        // a short step.
        if (!window.skip(int64_t(length) + 4)) return 0;
        if (window.offset() > PngPlugin::kMaxSize) return 0;
        if (std::memcmp(type, "IEND", 4) == 0) return window.offset();
        if (!window.read(field, 4)) return 0;
        length = ByteView(field, 4).be32(0);
    }
}

}  // namespace

bool PngPlugin::RecognizeCandidate(const ClusterContext& context, RecogniseResult& result) {
    if (!ByteView(context.data, context.available).equals(0, kSignature, sizeof kSignature))
        return true;
    return Report(context, result, MeasurePng(context), "png");
}

}  // namespace kolvex
