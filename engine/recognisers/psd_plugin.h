// PSD: the header and its four sections, then raw or RLE image data.
#pragma once

#include "recognisers/plugin.h"

namespace kolvex {

// Reports the BMP kind, not the file-type table's PSD code.
class PsdPlugin final : public Plugin {
public:
    PsdPlugin(ScanCallback callback, intptr_t user) : Plugin(callback, user, kind::kBmp, {'8'}) {}

protected:
    bool RecognizeCandidate(const ClusterContext& context, RecogniseResult& result) override;
};

}  // namespace kolvex
