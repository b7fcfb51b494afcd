// RAR archives of format 1.5 to 4.x, sized by walking their blocks.
#pragma once

#include "recognisers/plugin.h"

namespace kolvex {

class RarPlugin final : public Plugin {
public:
    RarPlugin(ScanCallback callback, intptr_t user) : Plugin(callback, user, kind::kRar, {'R'}) {}

protected:
    bool RecognizeCandidate(const ClusterContext& context, RecogniseResult& result) override;
};

}  // namespace kolvex
