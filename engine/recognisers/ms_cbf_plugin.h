// SPDX-License-Identifier: GPL-3.0-or-later
// OLE compound documents (Word, Excel and PowerPoint 97 to 2003): sized by
// their FAT, named by their directory or the summary information.
#pragma once

#include "recognisers/measured_plugin.h"

namespace kolvex {

class MsCbfPlugin final : public MeasuredPlugin {
public:
    MsCbfPlugin(ScanCallback callback, intptr_t user);
};

}  // namespace kolvex
