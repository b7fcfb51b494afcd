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

[[gnu::always_inline]] inline bool IsStartCode(const uint8_t* c) {
    return c[0] == 0 && c[1] == 0 && c[2] == 1;
}

bool IsStreamId(uint8_t id) {
    return (id >= 0xC0 && id <= 0xEF) || id == 0xBD || id == 0xBE || id == 0xBF;
}

// Codes the walk can go on from.
bool IsKnownCode(const uint8_t* c) {
    if (c[0] == kTransportSync) return true;
    if (!IsStartCode(c)) return false;
    return c[3] == 0xBA || c[3] == 0xBB || c[3] == 0xB9 || IsStreamId(c[3]);
}

// The length of a program stream up to its end code, or of a run of
// transport packets; 0 for neither.
// Out of line, so that rejecting the other clusters stays cheap.
[[gnu::noinline]] uint64_t MeasureStream(const ClusterContext& context) {
    ReadWindow window(context);
    ReadAhead stream(window, context.reader);
    bool transport = true;
    bool pack_seen = false;
    uint32_t packets = 0;
    uint64_t size = 0;
    uint8_t code[4];
    if (!stream.read(code, sizeof code)) return 0;
    for (;;) {
        transport = transport && code[0] == kTransportSync;
        if (IsStartCode(code) && code[3] == 0xBA) {
            uint8_t pack[10];
            if (!stream.read(pack, sizeof pack) || !stream.skip(pack[9] & 7)) break;
            pack_seen = true;
        } else if (IsStartCode(code) && code[3] == 0xBB) {
            uint8_t header[3];
            if (!stream.read(header, sizeof header)) break;
            const uint16_t length = ByteView(header, sizeof header).be16(0);
            if (length < 1 || !stream.skip(length - 1)) break;
        } else if (IsStartCode(code) && IsStreamId(code[3])) {
            uint8_t length[2];
            if (!stream.read(length, sizeof length) ||
                !stream.skip(ByteView(length, sizeof length).be16(0)))
                break;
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
    return size;
}

}  // namespace

bool MpegPsPlugin::RecognizeCandidate(const ClusterContext& context, RecogniseResult& result) {
    const uint32_t cluster = context.cluster;
    if (silent_up_to_ && *silent_up_to_ >= cluster) return true;
    // Rejected from the buffer: an unknown first code, or a transport packet
    // whose successor in the buffer is neither a packet nor a start code.
    const uint8_t* data = context.data;
    if (context.available < 4 || !IsKnownCode(data)) return true;
    if (data[0] == kTransportSync && context.available > kTransportPacket + 3 &&
        !IsKnownCode(data + kTransportPacket))
        return true;
    const uint64_t size = MeasureStream(context);
    if (size == 0) return true;
    const uint64_t clusters = (size + context.cluster_size - 1) / context.cluster_size;
    silent_up_to_ = uint32_t(std::min<uint64_t>(uint64_t(cluster) + clusters, UINT32_MAX));
    return Report(context, result, size, "mpg");
}

}  // namespace kolvex
