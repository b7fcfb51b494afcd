// Matroska: the EBML header followed by Segment elements.
#pragma once

#include "recognisers/plugin.h"

namespace kolvex {

class MatroskaPlugin final : public Plugin {
public:
    MatroskaPlugin(ScanCallback callback, intptr_t user)
        : Plugin(callback, user, kind::kMatroska, {0x1A}) {}

protected:
    bool RecognizeCandidate(const ClusterContext& context, RecogniseResult& result) override;
};

}  // namespace kolvex
