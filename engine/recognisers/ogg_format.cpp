// SPDX-License-Identifier: GPL-3.0-or-later
// Ogg (Vorbis, Opus, FLAC or Speex in Ogg pages): the pages from the first,
// which begins its logical streams, up to the one that ends the last open
// stream. The first packet names the codec: Opus files are .opus.
#include <cstring>

#include "recognisers/format_registry.h"
#include "recognisers/read_window.h"

namespace kolvex {
namespace {

constexpr uint8_t kBeginsStream = 0x02;
constexpr uint8_t kEndsStream = 0x04;
constexpr size_t kMaxStreams = 16;

}  // namespace

uint64_t MeasureOgg(const ClusterContext& context, Measure& measure) {
    ReadWindow window(context);
    uint32_t open[kMaxStreams];
    size_t open_count = 0;
    for (bool first = true;; first = false) {
        uint8_t header[27];
        uint8_t lacing[255];
        if (!window.read(header, sizeof header)) break;
        const ByteView page(header, sizeof header);
        if (!page.equals(0, "OggS", 4) || header[4] != 0) break;
        const uint8_t type = header[5];
        const uint32_t serial = page.le32(14);
        if (first && !(type & kBeginsStream)) break;
        if (header[26] != 0 && !window.read(lacing, header[26])) break;
        uint32_t body = 0;
        for (unsigned i = 0; i < header[26]; ++i) body += lacing[i];
        if (first) {
            uint8_t packet[8] = {};
            if (body >= 8 && window.read(packet, 8)) {
                if (std::memcmp(packet, "OpusHead", 8) == 0) measure.extension = "opus";
                body -= 8;
            }
        }
        if (!window.skip(body)) break;
        measure.walked = window.offset();
        size_t at = 0;
        while (at < open_count && open[at] != serial) ++at;
        if (type & kBeginsStream) {
            if (at == open_count) {
                if (open_count == kMaxStreams) break;
                open[open_count++] = serial;
            }
        } else if (at == open_count) {
            break;  // a page of no stream this file began
        }
        if (type & kEndsStream) {
            open[at] = open[--open_count];
            if (open_count == 0) return window.offset();
        }
    }
    return 0;
}

}  // namespace kolvex
