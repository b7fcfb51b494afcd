// 7z archives, sized from the signature header: the next header ends the file.
#pragma once

#include "recognisers/plugin.h"

namespace kolvex {

class SevenZipPlugin final : public Plugin {
public:
    SevenZipPlugin(ScanCallback callback, intptr_t user)
        : Plugin(callback, user, kind::kSevenZip, {'7'}) {}

protected:
    bool RecognizeCandidate(const ClusterContext& context, RecogniseResult& result) override;
};

}  // namespace kolvex
