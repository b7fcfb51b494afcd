// SPDX-License-Identifier: GPL-3.0-or-later
// FLAC: the metadata blocks, then frames up to the sample count STREAMINFO
// gives. A frame's length is written nowhere: it ends where the CRC-16 of
// its bytes stands, followed by the next frame's header or, after the last
// sample, by nothing of the stream.
#include <algorithm>
#include <vector>

#include "recognisers/format_registry.h"
#include "recognisers/read_window.h"

namespace kolvex {
namespace {

constexpr size_t kChunk = 16384;

// The window's bytes from its start on, read in chunks as they are asked.
class WindowBytes {
public:
    explicit WindowBytes(ReadWindow& window) : window_(window) {}
    // The byte at pos; false past what can be read.
    bool at(uint64_t pos, uint8_t& byte) {
        while (pos >= base_ + bytes_.size()) {
            if (!more()) return false;
        }
        if (pos < base_) return false;
        byte = bytes_[size_t(pos - base_)];
        return true;
    }
    // Drops what lies before pos.
    void forget(uint64_t pos) {
        if (pos <= base_ || pos - base_ < kChunk) return;
        const size_t drop = size_t(std::min<uint64_t>(pos - base_, bytes_.size()));
        bytes_.erase(bytes_.begin(), bytes_.begin() + ptrdiff_t(drop));
        base_ += drop;
    }
    uint64_t read_to() const { return base_ + bytes_.size(); }

private:
    bool more() {
        const uint64_t room = window_.limit() > window_.position() ? window_.limit() - window_.position() : 0;
        const uint32_t n = uint32_t(std::min<uint64_t>({kChunk, room, window_.largest_read()}));
        if (n == 0) return false;
        const size_t old = bytes_.size();
        bytes_.resize(old + n);
        if (!window_.read(bytes_.data() + old, n)) {
            bytes_.resize(old);
            return false;
        }
        return true;
    }
    ReadWindow& window_;
    std::vector<uint8_t> bytes_;
    uint64_t base_ = 0;
};

uint8_t Crc8(uint8_t crc, uint8_t byte) {
    crc ^= byte;
    for (int i = 0; i < 8; ++i) crc = uint8_t(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
    return crc;
}

uint16_t Crc16(uint16_t crc, uint8_t byte) {
    crc = uint16_t(crc ^ (byte << 8));
    for (int i = 0; i < 8; ++i) crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1);
    return crc;
}

// The samples of the frame whose header starts at pos, or 0 when no valid
// header (sync, reserved bits, CRC-8) starts there.
uint32_t FrameHeader(WindowBytes& bytes, uint64_t pos) {
    uint8_t h[16];
    for (int i = 0; i < 4; ++i)
        if (!bytes.at(pos + uint64_t(i), h[i])) return 0;
    if (h[0] != 0xFF || (h[1] & 0xFE) != 0xF8) return 0;
    const unsigned size_code = h[2] >> 4, rate_code = h[2] & 15;
    if (size_code == 0 || rate_code == 15 || (h[3] & 1) || (h[3] >> 4) > 10 ||
        ((h[3] >> 1) & 7) == 3 || ((h[3] >> 1) & 7) == 7)
        return 0;
    // The frame or sample number, UTF-8 coded in one to seven bytes.
    size_t n = 4;
    if (!bytes.at(pos + n, h[n])) return 0;
    size_t extra = 0;
    if (h[n] >= 0xFE) extra = 6;
    else if (h[n] >= 0xC0) extra = size_t(__builtin_clz(uint32_t(uint8_t(~h[n])) << 24) - 1);
    else if (h[n] >= 0x80) return 0;
    ++n;
    for (size_t i = 0; i < extra; ++i, ++n)
        if (!bytes.at(pos + n, h[n]) || (h[n] & 0xC0) != 0x80) return 0;
    const size_t size_bytes = size_code == 6 ? 1 : size_code == 7 ? 2 : 0;
    const size_t rate_bytes = rate_code == 12 ? 1 : rate_code >= 13 ? 2 : 0;
    const size_t end = n + size_bytes + rate_bytes;
    for (; n <= end; ++n)
        if (!bytes.at(pos + n, h[n])) return 0;
    uint8_t crc = 0;
    for (size_t i = 0; i < end; ++i) crc = Crc8(crc, h[i]);
    if (crc != h[end]) return 0;
    const size_t at = end - size_bytes - rate_bytes;
    if (size_code == 1) return 192;
    if (size_code <= 5) return 576u << (size_code - 2);
    if (size_code == 6) return uint32_t(h[at]) + 1;
    if (size_code == 7) return (uint32_t(h[at]) << 8 | h[at + 1]) + 1;
    return 256u << (size_code - 8);
}

}  // namespace

uint64_t MeasureFlac(const ClusterContext& context, Measure& measure) {
    ReadWindow window(context);
    WindowBytes bytes(window);
    // Metadata blocks: STREAMINFO first.
    uint64_t pos = 4, total = 0, shortest = 0;
    for (bool first = true, last = false; !last; first = false) {
        uint8_t h[4];
        for (int i = 0; i < 4; ++i)
            if (!bytes.at(pos + uint64_t(i), h[i])) return 0;
        last = h[0] & 0x80;
        const uint32_t length = uint32_t(h[1]) << 16 | uint32_t(h[2]) << 8 | h[3];
        if (first) {
            if ((h[0] & 0x7F) != 0 || length != 34) return 0;
            uint8_t s[5], m[3];
            for (int i = 0; i < 5; ++i)
                if (!bytes.at(pos + 4 + 13 + uint64_t(i), s[i])) return 0;
            for (int i = 0; i < 3; ++i)
                if (!bytes.at(pos + 4 + 4 + uint64_t(i), m[i])) return 0;
            // The shortest frame, the last one included: no footer stands earlier.
            shortest = uint64_t(m[0]) << 16 | uint64_t(m[1]) << 8 | m[2];
            total = uint64_t(s[0] & 15) << 32 | uint64_t(s[1]) << 24 | uint64_t(s[2]) << 16 |
                    uint64_t(s[3]) << 8 | s[4];
        } else if ((h[0] & 0x7F) == 127) {
            return 0;
        }
        pos += 4 + uint64_t(length);
    }
    // Without the sample count the last frame's end cannot be told.
    if (total == 0) return 0;
    uint64_t samples = 0;
    uint32_t block = FrameHeader(bytes, pos);
    while (block != 0) {
        uint16_t crc = 0;
        uint64_t frame = pos, p = pos;
        uint32_t next = 0;
        bool ended = false;
        // A frame's CRC-16 covers all its bytes before the footer.
        for (;; ++p) {
            uint8_t b0, b1;
            if (!bytes.at(p, b0)) break;
            if (p >= frame + 6 && p + 2 >= frame + shortest && bytes.at(p + 1, b1) &&
                crc == uint16_t(b0 << 8 | b1)) {
                if (samples + block >= total) {
                    ended = true;
                    break;
                }
                if ((next = FrameHeader(bytes, p + 2)) != 0) break;
            }
            crc = Crc16(crc, b0);
            bytes.forget(frame);
        }
        measure.walked = bytes.read_to();
        if (ended) return p + 2;
        if (next == 0) return 0;
        samples += block;
        pos = p + 2;
        block = next;
    }
    return 0;
}

}  // namespace kolvex
