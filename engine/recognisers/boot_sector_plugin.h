// SPDX-License-Identifier: GPL-3.0-or-later
// Finds the boot sector of a FAT volume stored inside the scanned volume, so
// that the partition entry points can open it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recognisers/plugin.h"

namespace kolvex {

class BootSectorPlugin final : public Plugin {
public:
    BootSectorPlugin(ScanCallback callback, intptr_t user);

protected:
    bool RecognizeCandidate(const ClusterContext& context, RecogniseResult& result) override;

private:
    static constexpr size_t kParametersOffset = 0x0B;
    static constexpr size_t kParametersLength = 0x5A - kParametersOffset;
    // The FAT32 volume found last: its backup boot sector, a few sectors on,
    // is the same volume and no second one.
    struct Found {
        uint64_t backup_at = 0;  // bytes from the scanned volume's cluster 2; 0: none
        uint8_t parameters[kParametersLength] = {};
    };
    Found last_;
};

}  // namespace kolvex
