// RIFF forms (AVI, WAV, MIDI, DIB, multimedia movie, palette), sized from the
// RIFF header in the scan buffer alone.
#pragma once

#include "recognisers/plugin.h"

namespace kolvex {

class RiffPlugin final : public Plugin {
public:
    RiffPlugin(ScanCallback callback, intptr_t user) : Plugin(callback, user, kind::kRiff, {'R'}) {}

protected:
    bool RecognizeCandidate(const ClusterContext& context, RecogniseResult& result) override;
};

}  // namespace kolvex
