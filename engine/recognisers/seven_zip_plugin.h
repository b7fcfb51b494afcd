// SPDX-License-Identifier: GPL-3.0-or-later
// 7z archives, sized from the signature header: the next header ends the file.
#pragma once

#include "recognisers/measured_plugin.h"

namespace kolvex {

class SevenZipPlugin final : public MeasuredPlugin {
public:
    SevenZipPlugin(ScanCallback callback, intptr_t user);
};

}  // namespace kolvex
