// MP3: an optional ID3v2 tag, MPEG audio frames and an optional ID3v1 tag.
#pragma once

#include "recognisers/measured_plugin.h"

namespace kolvex {

class Mp3Plugin final : public MeasuredPlugin {
public:
    Mp3Plugin(ScanCallback callback, intptr_t user);
};

}  // namespace kolvex
