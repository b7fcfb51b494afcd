// SPDX-License-Identifier: GPL-3.0-or-later
// MP4 and QuickTime: a chain of top-level boxes of known types.
#pragma once

#include "recognisers/plugin.h"

namespace kolvex {

// The box type is at byte 4, so any first byte may start a file.
class Mp4Plugin final : public Plugin {
public:
    Mp4Plugin(ScanCallback callback, intptr_t user) : Plugin(callback, user, kind::kMp4) {}

protected:
    bool RecognizeCandidate(const ClusterContext& context, RecogniseResult& result) override;
};

}  // namespace kolvex
