// SPDX-License-Identifier: GPL-3.0-or-later
#include "recognisers/tiff_structure.h"

#include <algorithm>
#include <array>
#include <vector>

#include "recognisers/read_window.h"

namespace kolvex {
namespace {

// These caps bound the walk over random bytes: how many directories in all, how many entries per
// directory, and how many values per offset or length field.
constexpr size_t kMaxDirectories = 16;
constexpr uint16_t kMaxEntries = 256;
constexpr uint32_t kMaxPieces = 1024;
// Offsets are 32 bits: nothing of the file lies past 4 GiB.
constexpr uint64_t kFileLimit = uint64_t(1) << 32;

enum Tag : uint16_t {
    kStripOffsets = 0x111,
    kStripByteCounts = 0x117,
    kSubIfds = 0x14A,
    kTileOffsets = 0x144,
    kTileByteCounts = 0x145,
    kJpegOffset = 0x201,
    kJpegLength = 0x202,
    kExifIfd = 0x8769,
    kGpsIfd = 0x8825,
    kInteropIfd = 0xA005,
};

// Bytes of one value of each field type (1 to 13); 0: not a type.
uint32_t TypeSize(uint16_t type) {
    // The table is indexed by field type: type 3 gives 2 bytes, types 4 and 13 give 4, and index 0
    // marks no type.
    static constexpr std::array<uint8_t, 14> sizes = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return type < sizes.size() ? sizes[type] : 0;
}

// One directory entry: its type, its count and its 4-byte slot, which holds the values inline or
// an offset to them. present records that the tag was met.
struct Field {
    uint16_t type = 0;
    uint32_t count = 0;
    uint8_t value[4] = {};
    bool present = false;
};

class Walk {
public:
    Walk(const ClusterContext& context, bool big_endian)
        : window_(context), big_endian_(big_endian) {}

    uint32_t U16(const uint8_t* p) const { return ByteView(p, 2).u16(0, big_endian_); }
    uint32_t U32(const uint8_t* p) const { return ByteView(p, 4).u32(0, big_endian_); }
    // The values of a SHORT or LONG field, wherever they are held.
    bool Values(const Field& field, std::vector<uint32_t>& out) {
        out.clear();
        const uint32_t size = TypeSize(field.type);
        // Only types 3, 4 and 13 are accepted. The count cap keeps the buffer at 4096 bytes at
        // most.
        if ((field.type != 3 && field.type != 4 && field.type != 13) || field.count > kMaxPieces)
            return false;
        std::vector<uint8_t> bytes(size_t(field.count) * size);
        // Values of up to 4 bytes sit in the entry's slot. Two SHORTs fill the slot exactly, while
        // three (6 bytes) are read from the offset the slot holds, counted from the candidate's
        // start.
        if (bytes.size() <= 4) {
            std::copy(field.value, field.value + bytes.size(), bytes.begin());
        } else if (!window_.read_at(U32(field.value), bytes.data(), uint32_t(bytes.size()))) {
            return false;
        }
        for (size_t i = 0; i < bytes.size(); i += size)
            out.push_back(size == 2 ? U16(&bytes[i]) : U32(&bytes[i]));
        return true;
    }
    // Offsets paired with lengths: strips, tiles or the embedded JPEG.
    bool Pieces(const Field& offsets, const Field& lengths) {
        // When only one of the pair is present, the other stays type 0 and Values rejects it.
        if (!offsets.present && !lengths.present) return true;
        std::vector<uint32_t> starts, sizes;
        if (!Values(offsets, starts) || !Values(lengths, sizes) || starts.size() != sizes.size())
            return false;
        for (size_t i = 0; i < starts.size(); ++i) {
            // Empty pieces are skipped without checking their offset.
            if (sizes[i] == 0) continue;
            if (!Reach(starts[i], sizes[i])) return false;
        }
        return true;
    }
    bool Reach(uint64_t offset, uint64_t length) {
        // An offset below 8 would overlap the header. end_ keeps the furthest byte any structure
        // reaches.
        if (offset < 8 || offset + length > kFileLimit) return false;
        end_ = std::max(end_, offset + length);
        return true;
    }

    // One directory: its entries, what they hold out of line, its pieces,
    // and the directories it leads to.
    bool Directory(uint64_t offset, std::vector<uint64_t>& pending, uint64_t& next) {
        uint8_t head[2];
        if (!window_.read_at(offset, head, 2)) return false;
        const uint32_t count = U16(head);
        if (count == 0 || count > kMaxEntries) return false;
        // Each entry takes 12 bytes, plus 4 bytes for the offset of the next directory: 10 entries
        // read 124 bytes.
        std::vector<uint8_t> entries(size_t(count) * 12 + 4);
        if (!window_.read_at(offset + 2, entries.data(), uint32_t(entries.size()))) return false;
        // The directory itself counts toward the file's end.
        if (!Reach(offset, 2 + entries.size())) return false;
        Field strips, strip_sizes, tiles, tile_sizes, jpeg, jpeg_size;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* e = &entries[size_t(i) * 12];
            Field field;
            field.type = uint16_t(U16(e + 2));
            field.count = U32(e + 4);
            std::copy(e + 8, e + 12, field.value);
            field.present = true;
            // A field of no known type is one a reader skips; a directory
            // of random bytes has almost nothing else.
            const uint32_t size = TypeSize(field.type);
            if (size == 0) return false;
            const uint64_t bytes = uint64_t(field.count) * size;
            // Out-of-line values must also lie inside the file, and they extend its end.
            if (bytes > 4 && !Reach(U32(field.value), bytes)) return false;
            switch (U16(e)) {
            case kStripOffsets: strips = field; break;
            case kStripByteCounts: strip_sizes = field; break;
            case kTileOffsets: tiles = field; break;
            case kTileByteCounts: tile_sizes = field; break;
            case kJpegOffset: jpeg = field; break;
            case kJpegLength: jpeg_size = field; break;
            case kSubIfds:
            case kExifIfd:
            case kGpsIfd:
            case kInteropIfd: {
                std::vector<uint32_t> children;
                if (!Values(field, children)) return false;
                pending.insert(pending.end(), children.begin(), children.end());
                break;
            }
            default: break;
            }
        }
        // The 4 bytes after the entries give the next directory in this chain; 0 ends the chain.
        next = U32(&entries[size_t(count) * 12]);
        if (!Pieces(strips, strip_sizes) || !Pieces(tiles, tile_sizes)) return false;
        // An embedded JPEG needs both its offset and its length, each a single value.
        if (jpeg.present != jpeg_size.present) return false;
        if (jpeg.present) {
            std::vector<uint32_t> start, size;
            if (!Values(jpeg, start) || !Values(jpeg_size, size) || start.size() != 1 ||
                size.size() != 1 || !Reach(start[0], size[0]))
                return false;
        }
        return true;
    }

    uint64_t Run(uint64_t first) {
        // pending holds the directories still to walk; child directories are pushed by Directory.
        // seen stops loops and counts every directory visited against kMaxDirectories.
        std::vector<uint64_t> pending{first}, seen;
        while (!pending.empty()) {
            uint64_t offset = pending.back();
            pending.pop_back();
            // The main chain goes on from each of its directories.
            while (offset != 0) {
                // An offset already visited ends this chain without failing the walk.
                if (std::find(seen.begin(), seen.end(), offset) != seen.end()) break;
                if (seen.size() == kMaxDirectories) return 0;
                seen.push_back(offset);
                uint64_t next = 0;
                if (!Directory(offset, pending, next)) return 0;
                offset = next;
            }
        }
        // end_ starts at 8, the header, and has grown to the furthest byte reached.
        return end_;
    }

private:
    ReadWindow window_;
    bool big_endian_;
    uint64_t end_ = 8;
};

}  // namespace

uint64_t TiffStructureEnd(const ClusterContext& context) {
    const ByteView& head = context.bytes;
    // The first two bytes give the byte order used for every number that follows.
    const bool big_endian = head.equals(0, "MM", 2);
    if (!big_endian && !head.equals(0, "II", 2)) return 0;
    const uint32_t first = head.u32(4, big_endian);
    // The first directory must lie past the 8-byte header.
    if (first < 8) return 0;
    // Any failure during the walk gives 0.
    return Walk(context, big_endian).Run(first);
}

}  // namespace kolvex
