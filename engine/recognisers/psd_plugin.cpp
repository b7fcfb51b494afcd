// SPDX-License-Identifier: GPL-3.0-or-later
#include "recognisers/psd_plugin.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_view.h"
#include "recognisers/read_window.h"

namespace kolvex {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kSignature = "8BPS"sv;
constexpr uint32_t kHeaderSize = 26;

struct PsdHeader {
    uint16_t channels;
    uint32_t height;
    uint32_t width;
    uint16_t depth;
};

bool ReadLength(ReadWindow& window, uint32_t& value) {
    uint8_t field[4];
    if (!window.read(field, 4)) return false;
    value = ByteView(field, 4).be32(0);
    return true;
}

// Sum of the RLE row byte counts that follow, read in large pieces: the same
// bytes as one read per count, without a call per row.
bool SumRowCounts(ReadWindow& window, uint64_t rows, uint64_t& sum) {
    uint64_t bytes;
    if (!checked_mul<uint64_t>(rows, 2, bytes)) return false;
    if (window.position() > window.limit() || bytes > window.limit() - window.position())
        return false;
    uint8_t piece[32768];
    const uint32_t largest = std::max<uint32_t>(2, window.largest_read() & ~1u);
    sum = 0;
    while (bytes > 0) {
        const uint32_t n = uint32_t(std::min<uint64_t>({bytes, sizeof piece, largest}));
        if (!window.read(piece, n)) return false;
        for (uint32_t i = 0; i < n; i += 2) sum += uint32_t(piece[i]) << 8 | piece[i + 1];
        bytes -= n;
    }
    return true;
}

// Bytes of raw image data: every channel's rows, each row whole bytes.
bool RawImageBytes(const PsdHeader& h, uint64_t& bytes) {
    uint64_t row_bits, pixels_rows;
    if (!checked_mul<uint64_t>(h.width, h.depth, row_bits)) return false;
    const uint64_t row_bytes = row_bits / 8 + (row_bits % 8 != 0);
    return checked_mul<uint64_t>(h.channels, h.height, pixels_rows) &&
           checked_mul<uint64_t>(pixels_rows, row_bytes, bytes);
}

bool SkipSection(ReadWindow& window) {
    uint32_t length;
    return ReadLength(window, length) && window.skip(length);
}

// The window offset after the image data, or 0.
uint64_t MeasurePsd(const PsdHeader& header, const ClusterContext& context) {
    ReadWindow window(context);
    if (!window.skip(kHeaderSize) || !SkipSection(window)) return 0;  // colour-mode data

    uint32_t resources;
    if (!ReadLength(window, resources)) return 0;
    if (resources != 0) {
        // The first resource's "8BIM" lies inside the section; a section too
        // short to hold it is no section at all.
        uint8_t tag[4];
        if (resources < 4 || !window.read(tag, 4) || std::memcmp(tag, "8BIM", 4) != 0) return 0;
        if (!window.skip(int64_t(resources) - 4)) return 0;
    }

    uint32_t layers;
    if (!ReadLength(window, layers) || layers < 4 || !window.skip(layers)) return 0;

    uint8_t method[2];
    if (!window.read(method, 2)) return 0;
    uint64_t image_bytes = 0;
    switch (ByteView(method, 2).be16(0)) {
    case 0:
        if (!RawImageBytes(header, image_bytes)) return 0;
        break;
    case 1:
        if (!SumRowCounts(window, uint64_t(header.channels) * header.height, image_bytes))
            return 0;
        break;
    default:
        return 0;
    }
    if (image_bytes > uint64_t(INT64_MAX) || !window.skip(int64_t(image_bytes))) return 0;
    return window.offset();
}

// The length of a PSD file whose header starts the cluster, or 0.
uint64_t MeasurePsdFile(const ClusterContext& context, Measure&) {
    const ByteView& head = context.bytes;
    if (!head.has_range(0, kHeaderSize) || head.be16(4) != 1) return 0;
    const PsdHeader header{head.be16(12), head.be32(14), head.be32(18), head.be16(22)};
    return MeasurePsd(header, context);
}

constexpr MeasuredFormat kFormat{
    .kind = kind::kBmp, .signature = kSignature, .extension = "psd", .measure = MeasurePsdFile};

}  // namespace

PsdPlugin::PsdPlugin(ScanCallback callback, intptr_t user)
    : MeasuredPlugin(callback, user, kFormat) {}

}  // namespace kolvex
