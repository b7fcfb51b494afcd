// SPDX-License-Identifier: GPL-3.0-or-later
#include "ntfs/lznt1.h"

#include <algorithm>
#include <cstring>

namespace kolvex {

namespace {

constexpr size_t kChunk = 4096;

// Decodes one compressed chunk's payload into dst (at most kChunk bytes).
bool DecodeChunk(ByteView in, uint8_t* dst, size_t room, size_t& written) {
    written = 0;
    size_t pos = 0;
    while (pos < in.size()) {
        const uint8_t tags = in.u8(pos++);
        for (int bit = 0; bit < 8 && pos < in.size(); ++bit) {
            if (!(tags >> bit & 1)) {
                if (written >= room) return false;
                dst[written++] = in.u8(pos++);
                continue;
            }
            if (!in.has_range(pos, 2) || written == 0) return false;
            const uint16_t token = in.le16(pos);
            pos += 2;
            // The split between offset and length bits moves with the
            // position inside the chunk.
            uint32_t offset_bits = 4;
            for (size_t p = written - 1; p >= 0x10; p >>= 1) ++offset_bits;
            const uint32_t length_bits = 16 - offset_bits;
            const size_t length = (token & ((1u << length_bits) - 1)) + 3;
            const size_t back = (token >> length_bits) + 1;
            if (back > written || length > room - written) return false;
            // Overlapping copies repeat the pattern, byte by byte.
            for (size_t i = 0; i < length; ++i, ++written) dst[written] = dst[written - back];
        }
    }
    return true;
}

}  // namespace

bool Lznt1Decompress(ByteView in, uint8_t* out, size_t capacity, size_t& produced) {
    produced = 0;
    size_t pos = 0;
    while (in.has_range(pos, 2)) {
        const uint16_t header = in.le16(pos);
        if (header == 0) break;  // the end of the unit's data
        const size_t size = size_t(header & 0x0FFF) + 1;
        pos += 2;
        if (!in.has_range(pos, size) || (header & 0x7000) != 0x3000) return false;
        const ByteView payload = in.sub(pos, size);
        pos += size;
        if (produced >= capacity) return false;
        const size_t room = std::min(kChunk, capacity - produced);
        if (header & 0x8000) {
            size_t written = 0;
            if (!DecodeChunk(payload, out + produced, room, written)) return false;
            // A chunk that decodes short is followed by zeros up to 4096
            // when more chunks come.
            if (written < room && in.has_range(pos, 2) && in.le16(pos) != 0) {
                std::memset(out + produced + written, 0, room - written);
                written = room;
            }
            produced += written;
        } else {
            // Stored raw: always a whole 4096-byte chunk.
            if (size != kChunk || size > room) return false;
            std::memcpy(out + produced, payload.data(), size);
            produced += size;
        }
    }
    return true;
}

}  // namespace kolvex
