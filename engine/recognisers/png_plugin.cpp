// SPDX-License-Identifier: GPL-3.0-or-later
#include "recognisers/png_plugin.h"

#include <cstring>

#include "platform/byte_view.h"
#include "recognisers/read_window.h"

namespace kolvex {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kSignature = "\x89PNG\r\n\x1A\n"sv;

// Distance from the file start to the end of IEND, or 0.
uint64_t MeasurePng(const ClusterContext& context, Measure&) {
    ReadWindow window(context);
    uint8_t field[4];
    if (!window.skip(kSignature.size()) || !window.read(field, 4)) return 0;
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

constexpr MeasuredFormat kFormat{
    .kind = kind::kPng, .signature = kSignature, .extension = "png", .measure = MeasurePng};

}  // namespace

PngPlugin::PngPlugin(ScanCallback callback, intptr_t user)
    : MeasuredPlugin(callback, user, kFormat) {}

}  // namespace kolvex
