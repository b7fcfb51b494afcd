// MP3: an optional ID3v2 tag, MPEG audio frames and an optional ID3v1 tag.
#pragma once

#include "recognisers/plugin.h"

namespace kolvex {

class Mp3Plugin final : public Plugin {
public:
    // An ID3v2 tag or a frame header.
    Mp3Plugin(ScanCallback callback, intptr_t user)
        : Plugin(callback, user, kind::kMp3, {'I', 0xFF}) {}

protected:
    bool RecognizeCandidate(const ClusterContext& context, RecogniseResult& result) override;
};

}  // namespace kolvex
