// SPDX-License-Identifier: GPL-3.0-or-later
// ASF (WMA, WMV): the header object, the data object with its packets, then
// the index objects a writer appends; the file ends after the last of these
// top-level objects. The header's stream properties tell audio from video.
#include <cstring>

#include "recognisers/format_registry.h"
#include "recognisers/read_window.h"

namespace kolvex {
namespace {

using Guid = uint8_t[16];

// GUIDs as stored: the first three fields little-endian.
constexpr Guid kFileProperties = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                  0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr Guid kStreamProperties = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                                    0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr Guid kAudioMedia = {0x40, 0x9E, 0x69, 0xF8, 0x4D, 0x5B, 0xCF, 0x11,
                              0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
constexpr Guid kVideoMedia = {0xC0, 0xEF, 0x19, 0xBC, 0x4D, 0x5B, 0xCF, 0x11,
                              0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
constexpr Guid kData = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                        0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr Guid kSimpleIndex = {0x90, 0x08, 0x00, 0x33, 0xB1, 0xE5, 0xCF, 0x11,
                               0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB};
// Index, media object index and timecode index differ in their first byte.
constexpr Guid kIndex = {0xD3, 0x29, 0xE2, 0xD6, 0xDA, 0x35, 0xD1, 0x11,
                         0x90, 0x34, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xBE};

constexpr uint64_t kObjectHead = 24;       // GUID and size
constexpr uint64_t kHeaderFixed = 30;      // and the child count, two reserved bytes
constexpr uint64_t kDataFixed = 50;        // and file ID, packet count, reserved
constexpr uint64_t kFilePropertiesSize = 104;
constexpr uint32_t kBroadcast = 1;  // sizes and counts are not valid
// A header holds descriptions, cover art at most: no real one is larger.
constexpr uint64_t kLargestHeader = 64ull << 20;
constexpr uint32_t kMostHeaderChildren = 1024;
constexpr uint32_t kEndChunk = 12;

// A data packet's first bytes: the error correction data ffmpeg and the
// system's writers put there, or none, then the length types of the
// payload's fields, which are fixed.
constexpr uint32_t kPacketHead = 5;
bool PacketStarts(const uint8_t* packet) {
    if (packet[0] & 0x80) {
        // Two bytes of error correction data.
        return packet[0] == 0x82 && packet[1] == 0 && packet[2] == 0 && (packet[3] & 0x80) == 0 &&
               packet[4] == 0x5D;
    }
    return packet[1] == 0x5D;
}

bool Is(const uint8_t* bytes, const Guid& guid) { return std::memcmp(bytes, guid, 16) == 0; }

bool IsIndex(const uint8_t* guid) {
    return Is(guid, kSimpleIndex) ||
           ((guid[0] == 0xD3 || guid[0] == 0xD4 || guid[0] == 0xD5) &&
            std::memcmp(guid + 1, kIndex + 1, 15) == 0);
}

}  // namespace

uint64_t MeasureAsf(const ClusterContext& context, Measure& measure) {
    ReadWindow window(context);
    uint8_t head[kHeaderFixed];
    if (!window.read(head, sizeof head)) return 0;
    const ByteView header(head, sizeof head);
    const uint64_t header_size = header.le64(16);
    const uint32_t children = header.le32(24);
    if (header_size < kHeaderFixed || header_size > kLargestHeader || children > kMostHeaderChildren ||
        head[28] != 0x01 || head[29] != 0x02)
        return 0;

    // The children must fill the header exactly.
    uint64_t at = kHeaderFixed, file_size = 0;
    uint32_t packet_size = 0;
    bool broadcast = true, audio = false, video = false;
    for (uint32_t i = 0; i < children; ++i) {
        uint8_t child[kFilePropertiesSize];
        if (at > header_size || header_size - at < kObjectHead || !window.read(child, kObjectHead))
            return 0;
        const ByteView object(child, sizeof child);
        const uint64_t size = object.le64(16);
        if (size < kObjectHead || size > header_size - at) return 0;
        uint64_t read = kObjectHead;
        if (Is(child, kFileProperties) && size >= kFilePropertiesSize) {
            if (!window.read(child + kObjectHead, kFilePropertiesSize - kObjectHead)) return 0;
            read = kFilePropertiesSize;
            file_size = object.le64(40);
            broadcast = object.le32(88) & kBroadcast;
            packet_size = object.le32(92) == object.le32(96) ? object.le32(92) : 0;
        } else if (Is(child, kStreamProperties) && size >= kObjectHead + 16) {
            if (!window.read(child + kObjectHead, 16)) return 0;
            read = kObjectHead + 16;
            audio = audio || Is(child + kObjectHead, kAudioMedia);
            video = video || Is(child + kObjectHead, kVideoMedia);
        }
        if (!window.skip(int64_t(size - read))) return 0;
        at += size;
    }
    if (at != header_size) return 0;

    uint8_t data[kDataFixed];
    if (!window.read(data, sizeof data) || !Is(data, kData) || data[48] != 0x01 || data[49] != 0x01)
        return 0;
    uint64_t data_size = ByteView(data, sizeof data).le64(16);
    // A writer that could not go back (a live stream, a pipe) leaves the
    // size unset: its packets, all of one size, are counted where they stand.
    if (data_size <= kDataFixed) {
        if (packet_size < kPacketHead) return 0;
        data_size = kDataFixed;
        uint8_t packet[kPacketHead];
        while (window.read(packet, sizeof packet) && PacketStarts(packet) &&
               window.skip(int64_t(packet_size) - int64_t(kPacketHead)))
            data_size += packet_size;
        if (data_size == kDataFixed) return 0;
    }
    const uint64_t available = window.limit() - (window.position() - window.offset());
    if (data_size > available - header_size) return 0;
    uint64_t end = header_size + data_size;
    measure.walked = end;
    // The written file size ends the file where it falls on an object's end.
    bool known_size = !broadcast && file_size == end;
    while (!known_size && window.skip(int64_t(end) - int64_t(window.offset()))) {
        uint8_t index[kObjectHead];
        if (!window.read(index, sizeof index) || !IsIndex(index)) break;
        const uint64_t size = ByteView(index, sizeof index).le64(16);
        if (size < kObjectHead || size > available - end) break;
        end += size;
        measure.walked = end;
        known_size = !broadcast && file_size == end;
    }
    // A writer that streamed the file ends it with the stream's end chunk:
    // "$E", its length 8 twice, a sequence number and flags.
    uint8_t chunk[kEndChunk];
    if (!known_size && window.skip(int64_t(end) - int64_t(window.offset())) &&
        window.read(chunk, sizeof chunk)) {
        const ByteView c(chunk, sizeof chunk);
        if (c.le16(0) == 0x4524 && c.le16(2) == kEndChunk - 4 && c.le16(10) == kEndChunk - 4)
            end += kEndChunk;
    }
    measure.extension = video ? "wmv" : audio ? "wma" : "asf";
    return end;
}

}  // namespace kolvex
