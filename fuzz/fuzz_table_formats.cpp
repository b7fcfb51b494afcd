// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as a volume: the formats the table measures by a measurer
// of their own (WebP, Ogg ...) asked at its first clusters.
#include "recogniser_family.h"
#include "recognisers/format_registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::unique_ptr<kolvex::Plugin>> family;
    for (const kolvex::FormatEntry& entry : kolvex::Formats())
        if (entry.measure) family.push_back(kolvex::MakeRecogniser(entry, kolvex::fuzz::StrictCallback, 0));
    return kolvex::fuzz::AskEach(data, size, family);
}
