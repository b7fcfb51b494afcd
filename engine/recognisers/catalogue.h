// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue of recognisers that the full scan asks for every cluster.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kolvex.h"
#include "recognisers/plugin.h"

namespace kolvex {

using Catalogue = std::vector<std::unique_ptr<Plugin>>;

// Which recognisers a catalogue holds. ImagesOnly keeps the still-image
// recognisers and the boot-sector one, so that the cost of the others can be
// measured against them on the same scan.
enum class CatalogueSet : uint8_t {
    Full,
    ImagesOnly
};

// One fresh instance of every recogniser of the set, in the order the scan
// asks them.
Catalogue CreateCatalogue(ScanCallback callback, intptr_t user,
                          CatalogueSet set = CatalogueSet::Full);

}  // namespace kolvex
