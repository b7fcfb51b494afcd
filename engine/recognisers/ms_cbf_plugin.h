// SPDX-License-Identifier: GPL-3.0-or-later
// OLE compound documents (Word, Excel and PowerPoint 97 to 2003): sized by
// their FAT, named by their directory or the summary information.
#pragma once

#include <cstdint>

#include "recognisers/plugin.h"

namespace kolvex {

// The FAT bytes read last, and where the last entry in use among them lies:
// headers in many clusters claiming FATs that overlap read each byte once
// when every claim reaches at least as far as the one before.
struct FatMemo {
    uint64_t from = 0;  // volume bytes [from, to)
    uint64_t to = 0;
    uint64_t last = UINT64_MAX;  // position of the last entry in use; none: UINT64_MAX
};

class MsCbfPlugin final : public Plugin {
public:
    MsCbfPlugin(ScanCallback callback, intptr_t user);

protected:
    bool RecognizeCandidate(const ClusterContext& context, RecogniseResult& result) override;

private:
    FatMemo fat_;
};

}  // namespace kolvex
