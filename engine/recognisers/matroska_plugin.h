// SPDX-License-Identifier: GPL-3.0-or-later
// Matroska: the EBML header followed by Segment elements.
#pragma once

#include "recognisers/measured_plugin.h"

namespace kolvex {

class MatroskaPlugin final : public MeasuredPlugin {
public:
    MatroskaPlugin(ScanCallback callback, intptr_t user);
};

}  // namespace kolvex
