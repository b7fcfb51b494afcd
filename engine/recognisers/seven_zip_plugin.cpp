// SPDX-License-Identifier: GPL-3.0-or-later
#include "recognisers/seven_zip_plugin.h"

#include "platform/byte_view.h"
#include "recognisers/read_window.h"

namespace kolvex {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kSignature = "7z\xBC\xAF\x27\x1C"sv;
constexpr uint32_t kSignatureHeaderSize = 32;

// The end of the next header that the signature header points to, or 0.
uint64_t MeasureSevenZip(const ClusterContext& context, Measure&) {
    // Rejected from the buffer before the reader is touched.
    if (context.bytes.size() < kSignatureHeaderSize) return 0;
    ReadWindow window(context);
    uint8_t header[kSignatureHeaderSize];
    if (!window.read(header, sizeof header)) return 0;
    const ByteView view(header, sizeof header);
    if (!view.equals(0, kSignature.data(), kSignature.size())) return 0;
    uint64_t rest = 0;
    if (!checked_add(view.le64(12), view.le64(20), rest)) return 0;
    // Beyond the window anyway; also keeps the count a positive skip.
    if (rest > window.limit()) return 0;
    if (!window.skip(int64_t(rest))) return 0;
    return window.offset();
}

constexpr MeasuredFormat kFormat{
    .kind = kind::kSevenZip, .signature = kSignature, .extension = "7z",
    .measure = MeasureSevenZip};

}  // namespace

SevenZipPlugin::SevenZipPlugin(ScanCallback callback, intptr_t user)
    : MeasuredPlugin(callback, user, kFormat) {}

}  // namespace kolvex
