// Finds the boot sector of a FAT volume stored inside the scanned volume, so
// that the partition entry points can open it.
#pragma once

#include "recognisers/plugin.h"

namespace kolvex {

class BootSectorPlugin final : public Plugin {
public:
    BootSectorPlugin(ScanCallback callback, intptr_t user)
        : Plugin(callback, user, kind::kPartition) {}

protected:
    bool RecognizeCandidate(const ClusterContext& context, RecogniseResult& result) override;
};

}  // namespace kolvex
