// SPDX-License-Identifier: GPL-3.0-or-later
// PSD: the header and its four sections, then raw or RLE image data.
#pragma once

#include "recognisers/measured_plugin.h"

namespace kolvex {

// Reports the BMP kind, not the file-type table's PSD code.
class PsdPlugin final : public MeasuredPlugin {
public:
    PsdPlugin(ScanCallback callback, intptr_t user);
};

}  // namespace kolvex
