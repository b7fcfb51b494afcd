// BMP: "BM" and a 40-byte information header; the size is the file header's.
#pragma once

#include "recognisers/plugin.h"

namespace kolvex {

class BmpPlugin final : public Plugin {
public:
    BmpPlugin(ScanCallback callback, intptr_t user) : Plugin(callback, user, kind::kBmp, {'B'}) {}

protected:
    bool RecognizeCandidate(const ClusterContext& context, RecogniseResult& result) override;
};

}  // namespace kolvex
