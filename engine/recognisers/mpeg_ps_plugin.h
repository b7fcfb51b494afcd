// MPEG program streams (pack headers up to the program end code) and
// transport streams (more than ten 188-byte packets in a row).
#pragma once

#include <optional>

#include "recognisers/plugin.h"

namespace kolvex {

class MpegPsPlugin : public Plugin {
public:
    MpegPsPlugin(ScanCallback callback, intptr_t user) : Plugin(callback, user) {}

    // A pack or other start code, or a transport packet's sync byte. Its state
    // changes only when it reports a stream, so other clusters may go unasked.
    bool MayStartWith(uint8_t byte) const override { return byte == 0x00 || byte == 0x47; }

    // Stays silent in the clusters of a stream it has reported, since every
    // pack header inside it would otherwise start a new one.
    bool Recognize(const uint8_t* data, uint32_t available, VolumeReader& reader, uint32_t cluster,
                   uint32_t cluster_bound, uint32_t cluster_size, int32_t found_count,
                   uint64_t& size, const char*& extension, uint32_t& first_cluster) override;
    int32_t GetKind() const override { return kind::kMpegVideo; }

    std::optional<uint32_t> silent_up_to() const { return silent_up_to_; }

private:
    // The walk, for a cluster that starts like a file of this format; kept
    // out of line so that rejecting the other clusters stays cheap.
    [[gnu::noinline]] bool RecognizeCandidate(const uint8_t* data, uint32_t available,
                                              VolumeReader& reader, uint32_t cluster,
                                              uint32_t cluster_bound, uint32_t cluster_size,
                                              int32_t found_count, uint64_t& size,
                                              const char*& extension, uint32_t& first_cluster);
    std::optional<uint32_t> silent_up_to_;
};

}  // namespace kolvex
