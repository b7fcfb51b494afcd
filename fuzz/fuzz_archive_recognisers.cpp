// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as a volume: the ZIP, 7z, RAR and compound-document
// recognisers asked at its first clusters, reading on as far as the bytes go.
#include "recogniser_family.h"
#include "recognisers/ms_cbf_plugin.h"
#include "recognisers/rar_plugin.h"
#include "recognisers/seven_zip_plugin.h"
#include "recognisers/zip_plugin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return kolvex::fuzz::AskFamily<kolvex::OpenXmlPlugin, kolvex::SevenZipPlugin,
                                   kolvex::RarPlugin, kolvex::MsCbfPlugin>(data, size);
}
