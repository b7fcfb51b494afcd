// Finds the boot sector of a FAT volume stored inside the scanned volume, so
// that the partition entry points can open it.
#pragma once

#include "recognisers/measured_plugin.h"

namespace kolvex {

class BootSectorPlugin final : public MeasuredPlugin {
public:
    BootSectorPlugin(ScanCallback callback, intptr_t user);
};

}  // namespace kolvex
