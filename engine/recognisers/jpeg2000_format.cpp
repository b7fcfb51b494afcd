// SPDX-License-Identifier: GPL-3.0-or-later
// JPEG 2000: a JP2 file (its signature box, then boxes up to and including
// the codestream box, and the metadata boxes that follow it) or a bare
// codestream (the main header's marker segments, then tile-parts whose
// SOT segments give their lengths, up to the EOC marker).
#include <algorithm>
#include <cstring>
#include <vector>

#include "recognisers/format_registry.h"
#include "recognisers/read_window.h"

namespace kolvex {
namespace {

constexpr uint32_t kMaxSegments = 4096;
constexpr uint32_t kMaxBoxes = 1024;
constexpr uint32_t kScanChunk = 64u << 10;  // read with one byte more: a marker across two is seen
// How far a last tile-part without a length is followed to its end.
constexpr uint64_t kLongestScan = 256ull << 20;
// Boxes a writer may put after the codestream.
constexpr const char* kTrailingBoxes[] = {"xml ", "uuid", "uinf", "jp2i"};

// Bytes the window holds from `offset` (from the start) on.
uint64_t Room(const ReadWindow& window, uint64_t offset) {
    const uint64_t at = window.position() - window.offset() + offset;
    return at < window.limit() ? window.limit() - at : 0;
}

uint16_t Be16(const uint8_t* p) { return ByteView(p, 2).be16(0); }
uint32_t Be32(const uint8_t* p) { return ByteView(p, 4).be32(0); }
uint64_t Be64(const uint8_t* p) { return ByteView(p, 8).be64(0); }

// The first EOC marker at or after `from`, as the end after it; 0 when none
// before the window's end. Coded data never holds a byte above 0x8F after
// 0xFF, so the first one is the codestream's.
uint64_t FindEnd(ReadWindow& window, uint64_t from, Measure& measure) {
    std::vector<uint8_t> chunk(kScanChunk + 1);
    for (uint64_t base = from;; base += kScanChunk) {
        const uint32_t n =
            window.seek_to(base) ? window.read_some(chunk.data(), uint32_t(chunk.size())) : 0;
        if (n < 2) return 0;
        measure.walked = std::max(measure.walked, base + n);
        for (uint32_t i = 0; i + 1 < n; ++i)
            if (chunk[i] == 0xFF && chunk[i + 1] == 0xD9) return base + i + 2;
        if (n < chunk.size() || base + n - from > kLongestScan) return 0;
    }
}

// The length of the codestream at `start`; 0 when it does not hold.
uint64_t Codestream(ReadWindow& window, uint64_t start, Measure& measure) {
    uint8_t marker[12];
    if (!window.read_at(start, marker, 6) || Be16(marker) != 0xFF4F || Be16(marker + 2) != 0xFF51 ||
        Be16(marker + 4) < 41)
        return 0;
    // The main header: marker segments up to the first tile-part.
    uint64_t at = start + 2;
    for (uint32_t segments = 0;; ++segments) {
        if (segments == kMaxSegments || !window.read_at(at, marker, 4) || marker[0] != 0xFF ||
            marker[1] < 0x4F)
            return 0;
        if (marker[1] == 0x90) break;
        if (Be16(marker + 2) < 2) return 0;
        at += 2 + Be16(marker + 2);
    }
    // Tile-parts, each jumped over by its Psot; each moves on by at least
    // its own SOT segment, so the walk costs no more than the bytes it spans.
    for (;;) {
        if (!window.read_at(at, marker, 2)) return 0;
        measure.walked = std::max(measure.walked, at + 2);
        if (Be16(marker) == 0xFFD9) return at + 2 - start;
        if (Be16(marker) != 0xFF90 || !window.read_at(at, marker, 12) || Be16(marker + 2) != 10)
            return 0;
        const uint32_t length = Be32(marker + 6);
        if (length == 0) {  // the last tile-part, up to the EOC marker
            const uint64_t end = FindEnd(window, at + 12, measure);
            return end == 0 ? 0 : end - start;
        }
        if (length < 14) return 0;
        at += length;
    }
}

uint64_t Jp2(ReadWindow& window, Measure& measure) {
    uint8_t box[16];
    uint64_t at = 12;  // after the signature box
    for (uint32_t boxes = 0; boxes < kMaxBoxes; ++boxes) {
        if (!window.read_at(at, box, 8)) return 0;
        uint64_t length = Be32(box);
        uint32_t header = 8;
        if (length == 1) {
            if (!window.read_at(at, box, 16)) return 0;
            length = Be64(box + 8);
            header = 16;
        }
        const bool codestream = std::memcmp(box + 4, "jp2c", 4) == 0;
        if (boxes == 0 && std::memcmp(box + 4, "ftyp", 4) != 0) return 0;
        if (codestream) {
            if (length == 0) {  // runs to the end of its codestream
                const uint64_t inner = Codestream(window, at + header, measure);
                return inner == 0 ? 0 : at + header + inner;
            }
            uint8_t soc[4];
            if (length < header + 4 || !window.read_at(at + header, soc, 4) ||
                Be32(soc) != 0xFF4FFF51)
                return 0;
            uint64_t end = at + length;
            // Metadata boxes may follow; anything else is not the file's.
            for (uint32_t more = 0; more < kMaxBoxes && window.read_at(end, box, 8); ++more) {
                const uint64_t next = Be32(box);
                bool known = false;
                for (const char* type : kTrailingBoxes)
                    known = known || std::memcmp(box + 4, type, 4) == 0;
                if (!known || next < 8 || next > Room(window, end))
                    break;
                end += next;
            }
            return end;
        }
        if (length < header || length > Room(window, at)) return 0;
        at += length;
    }
    return 0;
}

}  // namespace

uint64_t MeasureJpeg2000(const ClusterContext& context, Measure& measure) {
    ReadWindow window(context);
    if (context.bytes.equals(0, "\xFF\x4F\xFF\x51", 4)) {
        measure.extension = "j2k";
        return Codestream(window, 0, measure);
    }
    return Jp2(window, measure);
}

}  // namespace kolvex
