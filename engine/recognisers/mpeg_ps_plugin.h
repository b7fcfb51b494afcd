// SPDX-License-Identifier: GPL-3.0-or-later
// MPEG program streams (pack headers up to the program end code) and
// transport streams (more than ten 188-byte packets in a row).
#pragma once

#include <optional>
#include <vector>

#include "contract/found_file.h"

#include "recognisers/plugin.h"

namespace kolvex {

// Stays silent in the clusters of a stream it has reported, since every pack
// header inside it would otherwise start a new one. That state changes only
// when it reports a stream, so clusters of other first bytes may go unasked.
class MpegPsPlugin final : public Plugin {
public:
    // A pack or other start code, or a transport packet's sync byte.
    MpegPsPlugin(ScanCallback callback, intptr_t user)
        : Plugin(callback, user, kind::kMpegVideo, FirstBytes{0x00, 0x47}) {}

    std::optional<uint32_t> silent_up_to() const { return silent_up_to_; }

    // The scan joined the stream just reported from two pieces: it ends with
    // the first piece, and the second one starts no stream of its own.
    void ClaimJoin(ClusterRun first, ClusterRun second);

protected:
    bool RecognizeCandidate(const ClusterContext& context, RecogniseResult& result) override;

private:
    std::optional<uint32_t> silent_up_to_;
    std::vector<ClusterRun> claimed_;  // second pieces still ahead of the scan
    // Where the furthest walk that found no stream ended (bytes from cluster
    // 0), and whether it passed whole packets on the way.
    uint64_t fruitless_until_ = 0;
    bool fruitless_packets_ = false;
};

}  // namespace kolvex
