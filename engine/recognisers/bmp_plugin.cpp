// SPDX-License-Identifier: GPL-3.0-or-later
#include "recognisers/bmp_plugin.h"

#include "platform/byte_view.h"
#include "recognisers/read_window.h"

namespace kolvex {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kSignature = "BM"sv;
constexpr uint32_t kFileHeaderSize = 14;

bool IsKnownBitCount(uint16_t bits) {
    switch (bits) {
    case 0: case 1: case 4: case 8: case 16: case 24: case 32: return true;
    default: return false;
    }
}

// Whether an information header we know follows the file header: the
// 12-byte OS/2 one, or one of the Windows ones up to the 124-byte version 5
// that the common image tools write.
bool HasInfoHeader(const ClusterContext& context) {
    ReadWindow window(context);
    uint8_t info[16];
    if (!window.skip(kFileHeaderSize) || !window.read(info, sizeof info)) return false;
    const ByteView header(info, sizeof info);
    switch (header.le32(0)) {
    case 12: return header.le16(8) == 1 && IsKnownBitCount(header.le16(10));
    case 40: case 52: case 56: case 64: case 108: case 124:
        return header.le16(12) == 1 && IsKnownBitCount(header.le16(14));
    default: return false;
    }
}

// The file header's size, once the information header is one we know.
uint64_t MeasureBmp(const ClusterContext& context, Measure&) {
    if (context.bytes.size() < kFileHeaderSize || !HasInfoHeader(context)) return 0;
    return context.bytes.le32(2);
}

constexpr MeasuredFormat kFormat{
    .kind = kind::kBmp, .signature = kSignature, .extension = "bmp", .measure = MeasureBmp};

}  // namespace

BmpPlugin::BmpPlugin(ScanCallback callback, intptr_t user)
    : MeasuredPlugin(callback, user, kFormat) {}

}  // namespace kolvex
