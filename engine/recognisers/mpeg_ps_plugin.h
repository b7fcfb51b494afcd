// SPDX-License-Identifier: GPL-3.0-or-later
// MPEG program streams (pack headers up to the program end code) and
// transport streams (more than ten 188-byte packets in a row, or 192-byte
// packets with a time stamp before each, as camcorders write them).
#pragma once

#include <optional>
#include <vector>

#include "contract/found_file.h"

#include "recognisers/plugin.h"

namespace kolvex {

// What a camcorder stream's first byte may be.
FirstBytes FirstBytesOfTimedPackets();

// Stays silent in the clusters of a stream it has reported, since every pack
// header inside it would otherwise start a new one. That state changes only
// when it reports a stream, so clusters of other first bytes may go unasked.
class MpegPsPlugin final : public Plugin {
public:
    // A pack or other start code, or a transport packet's sync byte.
    MpegPsPlugin(ScanCallback callback, intptr_t user)
        : Plugin(callback, user, kind::kMpegVideo, FirstBytesWithTimedPackets()) {}

    // The cluster after the last one of the stream reported last: the one a
    // stream written straight after it starts at.
    std::optional<uint32_t> silent_until() const { return silent_until_; }

    // The scan joined the stream just reported from two pieces: it ends with
    // the first piece, and the second one starts no stream of its own.
    void ClaimJoin(ClusterRun first, ClusterRun second);
    // Whether what it found at a cluster starting so is a stream the scan
    // may join across a gap: a pack header or a transport packet.
    static bool StartsJoinableStream(const ByteView& bytes) {
        return (!bytes.empty() && bytes.u8(0) == 0x47) || bytes.equals(0, "\x00\x00\x01\xBA", 4);
    }

protected:
    bool RecognizeCandidate(const ClusterContext& context, RecogniseResult& result) override;

private:
    static FirstBytes FirstBytesWithTimedPackets() {
        FirstBytes bytes = FirstBytesOfTimedPackets();
        bytes.add(0x47);
        return bytes;
    }
    // Silent from the cluster on over a stream of `size` bytes.
    void SilenceFor(const ClusterContext& context, uint64_t size);

    std::optional<uint32_t> silent_until_;
    std::vector<ClusterRun> claimed_;  // second pieces still ahead of the scan
    // Where the furthest walk that found no stream ended (bytes from cluster
    // 0), and whether it passed whole packets on the way.
    uint64_t fruitless_until_ = 0;
    bool fruitless_packets_ = false;
};

}  // namespace kolvex
