// SPDX-License-Identifier: GPL-3.0-or-later
// BMP: "BM" and an OS/2 or Windows information header; the size is the
// file header's.
#pragma once

#include "recognisers/measured_plugin.h"

namespace kolvex {

class BmpPlugin final : public MeasuredPlugin {
public:
    BmpPlugin(ScanCallback callback, intptr_t user);
};

}  // namespace kolvex
