// SPDX-License-Identifier: GPL-3.0-or-later
#include "recognisers/rar_plugin.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/byte_view.h"
#include "platform/partition_table.h"
#include "recognisers/read_window.h"

namespace kolvex {
namespace {

using namespace std::string_view_literals;

// Up to 4.x the seventh byte is 00; RAR 5 has 01 00 there.
constexpr std::string_view kSignature = "Rar!\x1A\x07"sv;
constexpr uint8_t kFileHeader = 0x74;
constexpr uint8_t kEndOfArchive = 0x7B;
constexpr uint16_t kHasAddedSize = 0x8000;
constexpr uint16_t kLargeFile = 0x0100;
constexpr uint16_t kBlockHeaderSize = 7;

// The archive's length, or 0 when the walk finds no complete archive;
// walked: the furthest block it reached.
uint64_t WalkBlocks(ReadWindow& window, uint64_t& walked) {
    bool file_seen = false;
    for (;;) {
        const uint64_t block = window.offset();
        walked = std::max(walked, block);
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

// --- RAR 5: headers of variable-length integers, each behind its CRC-32 ---

constexpr uint64_t kMainHeader = 1;
constexpr uint64_t kEncryptionHeader = 4;
constexpr uint64_t kEndHeader = 5;
constexpr uint64_t kHasExtraArea = 0x1;
constexpr uint64_t kHasDataArea = 0x2;
// The size field takes at most three bytes. Real headers (a file's name and
// its extra records) stay far below this; crafted ones claiming megabytes
// would each cost a read of that much before their CRC refutes them.
constexpr uint64_t kLargestHeader = 64 * 1024;

// Seven bits a byte, low first, the high bit saying another byte follows.
bool Vint(const uint8_t* bytes, size_t length, size_t& at, uint64_t& value) {
    value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (at >= length) return false;
        const uint8_t byte = bytes[at++];
        value |= uint64_t(byte & 0x7F) << shift;
        if (!(byte & 0x80)) return true;
    }
    return false;
}

// The archive's length after the eight-byte signature, or 0 unless every
// header's CRC holds up to the end-of-archive header.
uint64_t WalkRar5(ReadWindow& window, uint64_t& walked) {
    if (!window.skip(8)) return 0;
    std::vector<uint8_t> header;
    for (bool first = true;; first = false) {
        const uint64_t block = window.offset();
        walked = std::max(walked, block);
        uint8_t lead[7];  // the CRC and the size, which is at most three bytes
        if (!window.read(lead, sizeof lead)) return 0;
        size_t at = 4;
        uint64_t size = 0;
        if (!Vint(lead, sizeof lead, at, size) || at > 7 || size == 0 || size > kLargestHeader)
            return 0;
        // The CRC covers the size field and the header it counts.
        header.assign(lead + 4, lead + sizeof lead);
        const size_t whole = at - 4 + size_t(size);
        if (whole > header.size()) {
            const size_t have = header.size();
            header.resize(whole);
            if (!window.read(header.data() + have, uint32_t(whole - have))) return 0;
        }
        if (Crc32(header.data(), whole) != ByteView(lead, 4).le32(0)) return 0;
        size_t field = at - 4;
        uint64_t type = 0, flags = 0, extra = 0, data = 0;
        if (!Vint(header.data(), whole, field, type) || !Vint(header.data(), whole, field, flags))
            return 0;
        if ((flags & kHasExtraArea) && !Vint(header.data(), whole, field, extra)) return 0;
        if ((flags & kHasDataArea) && !Vint(header.data(), whole, field, data)) return 0;
        if (extra > size) return 0;
        // Encrypted headers cannot be walked; the main header comes first otherwise.
        if (type == kEncryptionHeader || (first && type != kMainHeader) || type > kEndHeader ||
            type == 0)
            return 0;
        uint64_t next = 0;
        if (!checked_add(block + 4 + (at - 4) + size, data, next)) return 0;
        if (!window.seek_to(next)) return 0;
        if (type == kEndHeader) return next;
    }
}

uint64_t MeasureRar(const ClusterContext& context, Measure& measure) {
    ReadWindow window(context);
    if (context.bytes.equals(6, "\x01\x00", 2)) return WalkRar5(window, measure.walked);
    if (!context.bytes.equals(6, "\x00", 1)) return 0;
    return WalkBlocks(window, measure.walked);
}

constexpr MeasuredFormat kFormat{
    .kind = kind::kRar, .signature = kSignature, .extension = "rar", .measure = MeasureRar};

}  // namespace

RarPlugin::RarPlugin(ScanCallback callback, intptr_t user)
    : MeasuredPlugin(callback, user, kFormat) {}

}  // namespace kolvex
