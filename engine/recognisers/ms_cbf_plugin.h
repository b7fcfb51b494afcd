// OLE compound documents (Word, Excel and PowerPoint 97 to 2003): sized by
// their FAT, named by their directory or the summary information.
#pragma once

#include "recognisers/plugin.h"

namespace kolvex {

class MsCbfPlugin : public Plugin {
public:
    MsCbfPlugin(ScanCallback callback, intptr_t user) : Plugin(callback, user) {}

    // A cluster is always longer than the 8 signature bytes.
    bool MayStartWith(uint8_t byte) const override { return byte == 0xD0; }
    bool Recognize(const uint8_t* data, uint32_t available, VolumeReader& reader, uint32_t cluster,
                   uint32_t cluster_bound, uint32_t cluster_size, int32_t found_count,
                   uint64_t& size, const char*& extension, uint32_t& first_cluster) override;
    int32_t GetKind() const override { return kind::kCompoundDocument; }

private:
    // The walk, for a cluster that starts like a file of this format; kept
    // out of line so that rejecting the other clusters stays cheap.
    [[gnu::noinline]] bool RecognizeCandidate(const uint8_t* data, uint32_t available,
                                              VolumeReader& reader, uint32_t cluster,
                                              uint32_t cluster_bound, uint32_t cluster_size,
                                              int32_t found_count, uint64_t& size,
                                              const char*& extension, uint32_t& first_cluster);
};

}  // namespace kolvex
