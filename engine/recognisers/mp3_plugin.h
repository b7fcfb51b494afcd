// SPDX-License-Identifier: GPL-3.0-or-later
// MP3: an optional ID3v2 tag, MPEG audio frames and an optional ID3v1 tag.
#pragma once

#include "recognisers/plugin.h"

namespace kolvex {

class Mp3Plugin final : public Plugin {
public:
    Mp3Plugin(ScanCallback callback, intptr_t user);

protected:
    bool RecognizeCandidate(const ClusterContext& context, RecogniseResult& result) override;

private:
    // Clusters of the last file found after its first: a frame header at
    // one of them is that file's own frame, not a new file.
    uint32_t inside_from_ = 0;
    uint32_t inside_until_ = 0;
};

}  // namespace kolvex
