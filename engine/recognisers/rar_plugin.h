// SPDX-License-Identifier: GPL-3.0-or-later
// RAR archives of format 1.5 to 4.x and 5, sized by walking their blocks.
#pragma once

#include "recognisers/measured_plugin.h"

namespace kolvex {

class RarPlugin final : public MeasuredPlugin {
public:
    RarPlugin(ScanCallback callback, intptr_t user);
};

}  // namespace kolvex
