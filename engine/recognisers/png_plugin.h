// PNG: the signature, then chunks walked up to IEND.
#pragma once

#include "recognisers/plugin.h"

namespace kolvex {

class PngPlugin final : public Plugin {
public:
    PngPlugin(ScanCallback callback, intptr_t user) : Plugin(callback, user, kind::kPng, {0x89}) {}

    // A file whose IEND ends further than this from its start is not taken.
    static constexpr uint64_t kMaxSize = 100ull * 1024 * 1024;

protected:
    bool RecognizeCandidate(const ClusterContext& context, RecogniseResult& result) override;
};

}  // namespace kolvex
