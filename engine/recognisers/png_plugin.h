// SPDX-License-Identifier: GPL-3.0-or-later
// PNG: the signature, then chunks walked up to IEND.
#pragma once

#include "recognisers/measured_plugin.h"

namespace kolvex {

class PngPlugin final : public MeasuredPlugin {
public:
    PngPlugin(ScanCallback callback, intptr_t user);

    // A file whose IEND ends further than this from its start is not taken.
    static constexpr uint64_t kMaxSize = 100ull * 1024 * 1024;
};

}  // namespace kolvex
