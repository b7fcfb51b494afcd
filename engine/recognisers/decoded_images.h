// SPDX-License-Identifier: GPL-3.0-or-later
// JPEG, TIFF and GIF: candidates chosen by signature through the file-type
// table, their length found by decoding them from the volume
// (image_decoders.h).
#pragma once

#include "recognisers/plugin.h"
#include "recognisers/pre_selection.h"

namespace kolvex {

class GdiPlusPlugin final : public Plugin {
public:
    GdiPlusPlugin(ScanCallback callback, intptr_t user);

    // The decoders are linked in; there is nothing to start.
    bool IsReady() const override { return true; }

protected:
    bool RecognizeCandidate(const ClusterContext& context, RecogniseResult& result) override;

private:
    PreSelection candidates_;
};

}  // namespace kolvex
