// SPDX-License-Identifier: GPL-3.0-or-later
#include "recognisers/rar_plugin.h"

#include <cstring>

#include "platform/byte_view.h"
#include "recognisers/read_window.h"

namespace kolvex {
namespace {

using namespace std::string_view_literals;

// RAR 5 differs only in the seventh byte (01 instead of 00).
constexpr std::string_view kSignature = "Rar!\x1A\x07\x00"sv;
constexpr uint8_t kFileHeader = 0x74;
constexpr uint8_t kEndOfArchive = 0x7B;
constexpr uint16_t kHasAddedSize = 0x8000;
constexpr uint16_t kLargeFile = 0x0100;
constexpr uint16_t kBlockHeaderSize = 7;

// The archive's length, or 0 when the walk finds no complete archive.
uint64_t WalkBlocks(ReadWindow& window) {
    bool file_seen = false;
    for (;;) {
        const uint64_t block = window.offset();
        uint8_t header[kBlockHeaderSize];
        if (!window.read(header, sizeof header)) return 0;
        const ByteView view(header, sizeof header);
        const uint8_t type = view.u8(2);
        const uint16_t flags = view.le16(3);
        const uint16_t header_size = view.le16(5);
        // The first byte that is not a block is the end of the archive.
        if (type < 0x72 || type > 0x7B) return file_seen ? block : 0;
        // A block is never shorter than its fixed part; a smaller size would
        // make the walk stand still.
        if (header_size < kBlockHeaderSize) return 0;
        file_seen = file_seen || type == kFileHeader;

        uint64_t added = 0;
        if (flags & kHasAddedSize) {
            if (type == kFileHeader) {
                uint8_t more[33];
                if (!window.read(more, sizeof more)) return 0;
                const ByteView rest(more, sizeof more);
                added = rest.le32(0);
                // Packed sizes of 4 GiB and more keep their high half here.
                if (flags & kLargeFile) added |= uint64_t(rest.le32(25)) << 32;
            } else {
                uint8_t more[4];
                if (!window.read(more, sizeof more)) return 0;
                added = ByteView(more, sizeof more).le32(0);
            }
        }
        uint64_t next = 0;
        if (!checked_add(block + header_size, added, next) || next > window.limit()) return 0;
        if (!window.seek_to(next)) return 0;
        if (type == kEndOfArchive) return file_seen ? next : 0;
    }
}

uint64_t MeasureRar(const ClusterContext& context, const char*&) {
    ReadWindow window(context);
    return WalkBlocks(window);
}

constexpr MeasuredFormat kFormat{
    .kind = kind::kRar, .signature = kSignature, .extension = "rar", .measure = MeasureRar};

}  // namespace

RarPlugin::RarPlugin(ScanCallback callback, intptr_t user)
    : MeasuredPlugin(callback, user, kFormat) {}

}  // namespace kolvex
