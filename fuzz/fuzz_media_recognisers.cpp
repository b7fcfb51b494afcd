// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as a volume: the RIFF, MP3, MP4, Matroska and MPEG stream
// recognisers asked at its first clusters, reading on as far as the bytes go.
#include "recogniser_family.h"
#include "recognisers/matroska_plugin.h"
#include "recognisers/mp3_plugin.h"
#include "recognisers/mp4_plugin.h"
#include "recognisers/mpeg_ps_plugin.h"
#include "recognisers/riff_plugin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return kolvex::fuzz::AskFamily<kolvex::RiffPlugin, kolvex::Mp3Plugin, kolvex::Mp4Plugin,
                                   kolvex::MatroskaPlugin, kolvex::MpegPsPlugin>(data, size);
}
