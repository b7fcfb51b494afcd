// The catalogue of recognisers that the full scan asks for every cluster.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kolvex.h"
#include "recognisers/plugin.h"

namespace kolvex {

using Catalogue = std::vector<std::unique_ptr<Plugin>>;

// One fresh instance of every recogniser, in the order the scan asks them.
Catalogue CreateCatalogue(ScanCallback callback, intptr_t user);

}  // namespace kolvex
