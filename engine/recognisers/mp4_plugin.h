// SPDX-License-Identifier: GPL-3.0-or-later
// MP4 and QuickTime: a chain of top-level boxes of known types.
#pragma once

#include "recognisers/plugin.h"

namespace kolvex {

// The box type is at byte 4, so any first byte may start a file; the scan
// looks at byte 4 instead.
class Mp4Plugin final : public Plugin {
public:
    Mp4Plugin(ScanCallback callback, intptr_t user);

protected:
    bool RecognizeCandidate(const ClusterContext& context, RecogniseResult& result) override;
};

}  // namespace kolvex
