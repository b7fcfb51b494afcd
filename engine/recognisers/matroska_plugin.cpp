// SPDX-License-Identifier: GPL-3.0-or-later
#include "recognisers/matroska_plugin.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/byte_view.h"
#include "recognisers/read_window.h"

namespace kolvex {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kEbmlMagic = "\x1A\x45\xDF\xA3"sv;
// The Segment identifier 18 53 80 67 without its length marker.
constexpr uint64_t kSegment = 0x08538067;

// An EBML variable-length integer: eight bytes are read (they must fit in the
// window), the unused ones are given back.
bool ReadVarInt(ReadWindow& window, uint64_t& value) {
    uint8_t bytes[8];
    if (!window.read(bytes, sizeof bytes)) return false;
    const uint64_t v = ByteView(bytes, sizeof bytes).be64(0);
    const int zeros = std::countl_zero(v);
    if (zeros > 7) return false;
    const int length = zeros + 1;
    window.skip(-(8 - length));
    const uint64_t without_marker = v & ~(uint64_t(1) << (63 - zeros));
    value = without_marker >> ((8 - length) * 8);
    return true;
}

// Whether the EBML header's DocType is "webm". The header is looked at
// among the cluster's bytes, from `from` on (its elements are small).
bool DocTypeIsWebm(const ClusterContext& context, uint64_t from, uint64_t header_size) {
    const ByteView& bytes = context.bytes;
    const uint64_t end = std::min<uint64_t>(from + std::min<uint64_t>(header_size, bytes.size()),
                                            bytes.size());
    for (uint64_t at = from; at < end;) {
        const int id_length = std::countl_zero(bytes.u8(size_t(at))) + 1;
        if (id_length > 4) return false;
        const bool doc_type = id_length == 2 && bytes.u8(size_t(at)) == 0x42 &&
                              bytes.u8(size_t(at) + 1) == 0x82;
        at += uint64_t(id_length);
        const int size_length = std::countl_zero(bytes.u8(size_t(at))) + 1;
        if (size_length > 8 || at + uint64_t(size_length) > end) return false;
        uint64_t size = bytes.u8(size_t(at)) & (0xFFu >> size_length);
        for (int i = 1; i < size_length; ++i) size = size << 8 | bytes.u8(size_t(at) + size_t(i));
        at += uint64_t(size_length);
        if (size > end - at) return false;
        if (doc_type) {
            // A string element may be padded with zeros.
            while (size > 0 && bytes.u8(size_t(at + size - 1)) == 0) --size;
            return size == 4 && bytes.equals(size_t(at), "webm", 4);
        }
        at += size;
    }
    return false;
}

// The end of the last Segment that follows the EBML header, or 0 unless
// there is at least one.
uint64_t MeasureMatroska(const ClusterContext& context, Measure& measure) {
    ReadWindow window(context);
    uint8_t magic[4];
    uint64_t data_size = 0;
    if (!window.read(magic, 4) || std::memcmp(magic, kEbmlMagic.data(), 4) != 0) return 0;
    if (!ReadVarInt(window, data_size)) return 0;
    const bool webm = DocTypeIsWebm(context, window.offset(), data_size);
    uint64_t size = 0;
    uint32_t elements = 0;
    for (;;) {
        // A value of at most 2^56 - 1 always fits a signed skip.
        if (!window.skip(int64_t(data_size))) break;
        size = window.offset();
        ++elements;
        uint64_t id = 0;
        if (!ReadVarInt(window, id) || id != kSegment) break;
        if (!ReadVarInt(window, data_size)) break;
    }
    if (elements > 1 && webm) measure.extension = "webm";
    return elements > 1 ? size : 0;
}

constexpr MeasuredFormat kFormat{
    .kind = kind::kMatroska, .signature = kEbmlMagic, .extension = "mkv",
    .measure = MeasureMatroska};

}  // namespace

MatroskaPlugin::MatroskaPlugin(ScanCallback callback, intptr_t user)
    : MeasuredPlugin(callback, user, kFormat) {}

}  // namespace kolvex
