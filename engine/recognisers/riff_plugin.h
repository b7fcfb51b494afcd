// SPDX-License-Identifier: GPL-3.0-or-later
// RIFF forms (AVI, WAV, MIDI, DIB, multimedia movie, palette), sized from the
// RIFF header in the scan buffer alone.
#pragma once

#include "recognisers/measured_plugin.h"

namespace kolvex {

class RiffPlugin final : public MeasuredPlugin {
public:
    RiffPlugin(ScanCallback callback, intptr_t user);
};

}  // namespace kolvex
