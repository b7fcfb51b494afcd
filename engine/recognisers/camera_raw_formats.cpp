// SPDX-License-Identifier: GPL-3.0-or-later
// Camera raw files with a structure that says where they end: the
// TIFF-structured ones with a magic of their own (Panasonic, Olympus),
// Fujifilm's RAF and Canon's CIFF (CRW).
#include <algorithm>
#include <cstring>
#include <vector>

#include "recognisers/format_registry.h"
#include "recognisers/read_window.h"
#include "recognisers/tiff_structure.h"

namespace kolvex {
namespace {

// Offsets in RAF and CIFF are 32 bits.
constexpr uint64_t kFileLimit = uint64_t(1) << 32;

uint32_t Be32(const uint8_t* p) { return ByteView(p, 4).be32(0); }
uint32_t Le32(const uint8_t* p) { return ByteView(p, 4).le32(0); }

// ---- RAF -------------------------------------------------------------------

// The header: the embedded JPEG's offset and length at 0x54, then one group
// for each sensor (two on the cameras with a second set of photosites):
// the CFA header's offset and length, and the CFA data's, every 0x1C bytes
// up to the JPEG. Big-endian throughout.
constexpr uint32_t kRafJpeg = 0x54;
constexpr uint32_t kRafGroups = 0x5C;
constexpr uint32_t kRafGroupStride = 0x1C;
constexpr uint32_t kRafMaxGroups = 4;
// A CFA header is a count of records, then the records.
constexpr uint32_t kRafMaxRecords = 4096;

// ---- CIFF ------------------------------------------------------------------

// The root heap runs from the header to the end of the file; its last four
// bytes locate its record table (a count, 10-byte records), which closes
// the file. Nothing says where that is but the table itself, so the walk
// looks for the one place the table closes exactly, up to the largest
// file a camera of the format wrote.
constexpr uint64_t kCrwLongest = 48ull << 20;
constexpr uint32_t kCrwHeader = 26;
constexpr uint32_t kCrwMaxRecords = 1024;
constexpr uint32_t kCrwChunk = 64u << 10;
constexpr uint32_t kCrwTableSpan = 2 + 10 * kCrwMaxRecords + 4;
// The trailer Canon's software appends (its recipe data): a 28-byte header
// whose last four bytes give the data's length, the data, and a 64-byte
// footer that ends with a copy of the table's offset.
constexpr char kCanonTrailer[] = "CANON OPTIONAL DATA";  // with its NUL: 20 bytes
constexpr uint32_t kTrailerHead = 28;
constexpr uint32_t kTrailerFoot = 64;

// Whether the table at `table` (from the root heap's start) holds: at least
// one record, each a value held in the record or data inside the heap
// before the table.
bool CrwTableHolds(const uint8_t* table, uint32_t count, uint32_t table_offset) {
    if (count == 0) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* record = table + 2 + 10 * size_t(i);
        const uint32_t type = uint32_t(record[1]) << 8 | record[0];
        const uint32_t where = type >> 14;
        if (where == 1) continue;  // the value is the record's own 8 bytes
        if (where != 0) return false;
        const uint64_t size = Le32(record + 2), offset = Le32(record + 6);
        if (offset + size > table_offset) return false;
    }
    return true;
}

// The end of Canon's trailer after the file's end, or the end itself.
uint64_t CrwTrailer(ReadWindow& window, uint64_t end, const uint8_t* table_offset) {
    uint8_t head[kTrailerHead];
    if (!window.read_at(end, head, kTrailerHead) || std::memcmp(head, kCanonTrailer, 20) != 0)
        return end;
    const uint64_t foot = end + kTrailerHead + Be32(head + 24);
    uint8_t tail[kTrailerFoot];
    if (foot + kTrailerFoot > kFileLimit || !window.read_at(foot, tail, kTrailerFoot) ||
        std::memcmp(tail, kCanonTrailer, 20) != 0 || std::memcmp(tail + 60, table_offset, 4) != 0)
        return end;
    return foot + kTrailerFoot;
}

}  // namespace

uint64_t MeasureTiffRaw(const ClusterContext& context, Measure&) {
    return TiffStructureEnd(context);
}

uint64_t MeasureRaf(const ClusterContext& context, Measure&) {
    const ByteView& head = context.bytes;
    const uint64_t jpeg = head.be32(kRafJpeg), jpeg_length = head.be32(kRafJpeg + 4);
    // The groups lie between the JPEG's fields and the JPEG.
    if (jpeg < kRafGroups + 16 || jpeg > context.cluster_size || jpeg_length < 4) return 0;
    ReadWindow window(context);
    uint8_t soi[3];
    if (!window.read_at(jpeg, soi, 3) || std::memcmp(soi, "\xFF\xD8\xFF", 3) != 0) return 0;
    uint64_t end = jpeg + jpeg_length;
    for (uint32_t group = kRafGroups;
         group + 16 <= jpeg && group < kRafGroups + kRafMaxGroups * kRafGroupStride;
         group += kRafGroupStride) {
        const uint64_t header = head.be32(group), header_length = head.be32(group + 4);
        const uint64_t data = head.be32(group + 8), data_length = head.be32(group + 12);
        uint8_t count[4];
        const bool holds = header >= jpeg && data >= jpeg && header_length >= 4 &&
                           data_length != 0 && header + header_length <= kFileLimit &&
                           data + data_length <= kFileLimit &&
                           window.read_at(header, count, 4) && Be32(count) != 0 &&
                           Be32(count) <= kRafMaxRecords;
        // The first sensor's group must hold; past it, a group that does
        // not is other header fields.
        if (!holds) {
            if (group == kRafGroups) return 0;
            break;
        }
        end = std::max({end, header + header_length, data + data_length});
    }
    return end;
}

uint64_t MeasureCrw(const ClusterContext& context, Measure& measure) {
    if (context.bytes.le32(2) != kCrwHeader) return 0;
    ReadWindow window(context);
    const uint64_t longest = std::min<uint64_t>(kCrwLongest, window.limit() - window.position());
    // Each chunk overlaps the next by the longest table, so that a table
    // starting in one is read whole.
    std::vector<uint8_t> chunk(kCrwChunk + kCrwTableSpan);
    for (uint64_t base = kCrwHeader; base < longest; base += kCrwChunk) {
        const uint32_t want = uint32_t(std::min<uint64_t>(chunk.size(), longest - base));
        const uint32_t n = window.seek_to(base) ? window.read_some(chunk.data(), want) : 0;
        if (n == 0) break;
        measure.walked = base + n;
        const uint32_t starts = std::min<uint32_t>(n, kCrwChunk);
        for (uint32_t at = 0; at + 2 <= starts; ++at) {
            const uint32_t count = uint32_t(chunk[at + 1]) << 8 | chunk[at];
            if (count > kCrwMaxRecords) continue;
            const uint32_t close = at + 2 + 10 * count;
            if (close + 4 > n) continue;
            const uint64_t table_offset = base + at - kCrwHeader;
            if (Le32(&chunk[close]) != table_offset) continue;
            if (!CrwTableHolds(&chunk[at], count, uint32_t(table_offset))) continue;
            const uint64_t end = base + close + 4;
            uint8_t copy[4];
            std::memcpy(copy, &chunk[close], 4);
            const uint64_t whole = CrwTrailer(window, end, copy);
            // The read went on past the file: what follows is measured anew.
            measure.walked = whole;
            return whole;
        }
    }
    return 0;
}

}  // namespace kolvex
