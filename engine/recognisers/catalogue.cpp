// SPDX-License-Identifier: GPL-3.0-or-later
#include "recognisers/catalogue.h"

#include "recognisers/format_registry.h"

namespace kolvex {

// Walks the registry's formats in order. With ImagesOnly, only entries marked images_only are
// built, and an entry for which MakeRecogniser yields null is left out.
Catalogue CreateCatalogue(ScanCallback callback, intptr_t user, CatalogueSet set) {
    Catalogue catalogue;
    for (const FormatEntry& entry : Formats()) {
        if (set != CatalogueSet::Full && !entry.images_only) continue;
        if (std::unique_ptr<Plugin> recogniser = MakeRecogniser(entry, callback, user))
            catalogue.push_back(std::move(recogniser));
    }
    return catalogue;
}

}  // namespace kolvex
