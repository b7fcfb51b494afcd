#include "recognisers/seven_zip_plugin.h"

#include "platform/byte_view.h"
#include "recognisers/read_window.h"

namespace kolvex {
namespace {

constexpr uint8_t kSignature[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
constexpr uint32_t kSignatureHeaderSize = 32;

// The end of the next header that the signature header points to, or 0.
uint64_t MeasureSevenZip(const ClusterContext& context) {
    ReadWindow window(context);
    uint8_t header[kSignatureHeaderSize];
    if (!window.read(header, sizeof header)) return 0;
    const ByteView view(header, sizeof header);
    if (!view.equals(0, kSignature, sizeof kSignature)) return 0;
    uint64_t rest = 0;
    if (!checked_add(view.le64(12), view.le64(20), rest)) return 0;
    // Beyond the window anyway; also keeps the count a positive skip.
    if (rest > window.limit()) return 0;
    if (!window.skip(int64_t(rest))) return 0;
    return window.offset();
}

}  // namespace

bool SevenZipPlugin::RecognizeCandidate(const ClusterContext& context, RecogniseResult& result) {
    // Rejected from the buffer before the reader is touched.
    const ByteView head(context.data, context.available);
    if (!head.has_range(0, kSignatureHeaderSize) || !head.equals(0, kSignature, sizeof kSignature))
        return true;
    return Report(context, result, MeasureSevenZip(context), "7z");
}

}  // namespace kolvex
