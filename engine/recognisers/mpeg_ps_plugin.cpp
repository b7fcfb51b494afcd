// SPDX-License-Identifier: GPL-3.0-or-later
#include "recognisers/mpeg_ps_plugin.h"

#include <algorithm>

#include "platform/byte_view.h"
#include "recognisers/read_ahead.h"
#include "recognisers/read_window.h"

namespace kolvex {
namespace {

constexpr uint8_t kTransportSync = 0x47;
constexpr uint32_t kTransportPacket = 188;
constexpr uint32_t kTransportPacketsWithoutEnd = 10;
// Camcorder transport streams put a 4-byte arrival time before every packet.
constexpr uint32_t kTimedPacket = 192;
constexpr uint32_t kTimeStamp = 4;

[[gnu::always_inline]] inline bool IsStartCode(const uint8_t* c) {
    return c[0] == 0 && c[1] == 0 && c[2] == 1;
}

// Packets that carry their length: the program stream map (BC), private
// and padding streams (BD to BF), audio and video (C0 to EF) and the other
// system streams (F0 to FF).
bool IsStreamId(uint8_t id) {
    return id >= 0xBC;
}

// Codes the walk can go on from.
bool IsKnownCode(const uint8_t* c) {
    if (c[0] == kTransportSync) return true;
    if (!IsStartCode(c)) return false;
    return c[3] == 0xBA || c[3] == 0xBB || c[3] == 0xB9 || IsStreamId(c[3]);
}

// The length of a program stream up to its end code, or of a run of
// transport packets; 0 for neither. Most writers leave the end code out: a
// stream that began with a pack header then ends after its last whole pack
// or packet, before the first bytes that are neither.
// Out of line, so that rejecting the other clusters stays cheap.
// walked: how far the walk went; passed_packet: whether it passed a whole one.
[[gnu::noinline]] uint64_t MeasureStream(const ClusterContext& context, uint64_t& walked, bool& passed_packet) {
    ReadWindow window(context);
    ReadAhead stream(window, context.reader);
    bool transport = true;
    bool pack_seen = false;
    bool pack_first = false;
    uint32_t packets = 0;
    uint64_t size = 0;
    uint64_t whole = 0;  // end of the last whole packet
    uint8_t code[4];
    walked = 0;
    passed_packet = false;
    uint64_t last_clock = 0;
    if (!stream.read(code, sizeof code)) return 0;
    pack_first = IsStartCode(code) && code[3] == 0xBA;
    for (;;) {
        transport = transport && code[0] == kTransportSync;
        if (IsStartCode(code) && code[3] == 0xBA) {
            const uint64_t code_at = stream.offset() - sizeof code;
            // MPEG-2 packs start with the bits 01 and have 14 bytes and a
            // stuffing length; MPEG-1 packs start with 0010 and have 12.
            uint8_t pack[10];
            if (!stream.read(pack, 1)) break;
            uint64_t clock = 0;
            if ((pack[0] & 0xC0) == 0x40) {
                if (!stream.read(pack + 1, 9) || !stream.skip(pack[9] & 7)) break;
                clock = uint64_t(pack[0] >> 3 & 7) << 30 | uint64_t(pack[0] & 3) << 28 | uint64_t(pack[1]) << 20 |
                        uint64_t(pack[2] >> 3) << 15 | uint64_t(pack[2] & 3) << 13 | uint64_t(pack[3]) << 5 |
                        uint64_t(pack[4] >> 3);
            } else if ((pack[0] & 0xF0) == 0x20) {
                if (!stream.read(pack + 1, 7)) break;
                clock = uint64_t(pack[0] >> 1 & 7) << 30 | uint64_t(pack[1]) << 22 | uint64_t(pack[2] >> 1) << 15 |
                        uint64_t(pack[3]) << 7 | uint64_t(pack[4] >> 1);
            } else {
                break;
            }
            // A stream's clock only goes forward: a pack whose clock is
            // behind the last one starts the next stream written after it.
            if (pack_seen && clock < last_clock) {
                size = code_at;
                break;
            }
            last_clock = clock;
            pack_seen = true;
        } else if (IsStartCode(code) && code[3] == 0xBB) {
            uint8_t header[3];
            if (!stream.read(header, sizeof header)) break;
            const uint16_t length = ByteView(header, sizeof header).be16(0);
            if (length < 1 || !stream.skip(length - 1)) break;
            whole = stream.offset();
        } else if (IsStartCode(code) && IsStreamId(code[3])) {
            uint8_t length[2];
            if (!stream.read(length, sizeof length) ||
                !stream.skip(ByteView(length, sizeof length).be16(0)))
                break;
            whole = stream.offset();
        } else if (IsStartCode(code) && code[3] == 0xB9) {
            if (pack_seen) size = stream.offset();
            break;
        } else if (code[0] == kTransportSync) {
            if (!stream.skip(kTransportPacket - 4)) break;
            ++packets;
            if (transport && packets > kTransportPacketsWithoutEnd) size = stream.offset();
        } else {
            break;
        }
        if (!stream.read(code, sizeof code)) break;
    }
    if (size == 0 && pack_first) size = whole;
    walked = stream.offset();
    passed_packet = whole != 0;
    return size;
}

// A timed packet: a 192-byte packet whose sync byte follows its time stamp.
bool IsTimedPacket(const uint8_t* c) {
    return c[kTimeStamp] == kTransportSync && FirstBytesOfTimedPackets().contains(c[0]);
}

// The length of a run of more than ten timed packets, or 0.
[[gnu::noinline]] uint64_t MeasureTimedPackets(const ClusterContext& context) {
    ReadWindow window(context);
    ReadAhead stream(window, context.reader);
    uint64_t packets = 0;
    uint8_t head[kTimeStamp + 1];
    while (stream.read(head, sizeof head) && IsTimedPacket(head) &&
           stream.skip(kTimedPacket - sizeof head))
        ++packets;
    return packets > kTransportPacketsWithoutEnd ? packets * kTimedPacket : 0;
}

}  // namespace

FirstBytes FirstBytesOfTimedPackets() {
    // The copy-permission bits of the time stamp are 00 on every camcorder
    // stream seen.
    FirstBytes bytes;
    for (uint32_t b = 0; b < 0x40; ++b) bytes.add(uint8_t(b));
    return bytes;
}

bool MpegPsPlugin::RecognizeCandidate(const ClusterContext& context, RecogniseResult& result) {
    const uint32_t cluster = context.cluster;
    if (silent_until_ && cluster < *silent_until_) return true;
    if (!claimed_.empty()) {
        std::erase_if(claimed_, [&](const ClusterRun& run) {
            return uint64_t(run.cluster) + run.count <= cluster;
        });
        for (const ClusterRun& run : claimed_)
            if (cluster >= run.cluster) return true;
    }
    // Rejected from the buffer: an unknown first code, or a transport packet
    // whose successor in the buffer is neither a packet nor a start code.
    const uint8_t* data = context.bytes.data();
    if (context.bytes.size() < 4) return true;
    if (!IsKnownCode(data)) {
        if (context.bytes.size() <= kTimedPacket + kTimeStamp || !IsTimedPacket(data) ||
            !IsTimedPacket(data + kTimedPacket))
            return true;
        // At most a few packets are read when no stream is there.
        const uint64_t size = MeasureTimedPackets(context);
        if (size == 0) return true;
        SilenceFor(context, size);
        return Report(context, result, size, "m2ts");
    }
    if (data[0] == kTransportSync && context.bytes.size() > kTransportPacket + 3 &&
        !IsKnownCode(data + kTransportPacket))
        return true;
    // A cluster inside a stretch an earlier walk followed to no stream is
    // passed over: measuring from every one of them would read the stretch
    // again and again (a run of empty padding packets). Only a pack header
    // there can start a stream that walk could not report.
    const uint64_t here = uint64_t(cluster) * context.cluster_size;
    const bool pack = IsStartCode(data) && data[3] == 0xBA;
    if (here < fruitless_until_ && (!pack || !fruitless_packets_)) return true;
    uint64_t walked = 0;
    bool packets = false;
    const uint64_t size = MeasureStream(context, walked, packets);
    if (size == 0) {
        // A walk from a pack header that reaches the stretch's end without a
        // whole packet says the same of the pack headers after it: they are
        // not measured again (a stretch of nothing but pack headers).
        if (here + walked > fruitless_until_ || (pack && here + walked == fruitless_until_)) {
            fruitless_until_ = here + walked;
            fruitless_packets_ = packets;
        }
        return true;
    }
    SilenceFor(context, size);
    return Report(context, result, size, data[0] == kTransportSync ? "ts" : "mpg");
}

void MpegPsPlugin::SilenceFor(const ClusterContext& context, uint64_t size) {
    const uint64_t clusters = (size + context.cluster_size - 1) / context.cluster_size;
    silent_until_ = uint32_t(std::min<uint64_t>(uint64_t(context.cluster) + clusters, UINT32_MAX));
}

void MpegPsPlugin::ClaimJoin(ClusterRun first, ClusterRun second) {
    silent_until_ = first.cluster + first.count;
    claimed_.push_back(second);
}

}  // namespace kolvex
