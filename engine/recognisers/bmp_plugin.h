// SPDX-License-Identifier: GPL-3.0-or-later
// BMP: "BM" and a 40-byte information header; the size is the file header's.
#pragma once

#include "recognisers/measured_plugin.h"

namespace kolvex {

class BmpPlugin final : public MeasuredPlugin {
public:
    BmpPlugin(ScanCallback callback, intptr_t user);
};

}  // namespace kolvex
