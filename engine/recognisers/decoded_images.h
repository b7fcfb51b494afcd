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

    // Bytes the decoders may read in a scan: a fixed allowance and more for
    // every byte scanned. A start whose segments lead to data far on (a
    // chain of application segments over the clusters after it) would
    // otherwise decode that data again from each cluster of the chain.
    static constexpr uint64_t kFreeDecodeBytes = 64ull << 20;
    static constexpr uint64_t kDecodeBytesPerScannedByte = 4;

private:
    PreSelection candidates_;
    uint64_t decoded_ = 0;
};

}  // namespace kolvex
