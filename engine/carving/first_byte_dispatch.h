// SPDX-License-Identifier: GPL-3.0-or-later
// For every first byte, the recognisers of a catalogue that may answer a
// cluster starting with it, in catalogue order, each with the byte further
// in that it needs, if any: most clusters cost a table lookup, a byte test
// or two, and the few recognisers that look at every cluster.
#pragma once

#include <cstdint>
#include <vector>

#include "recognisers/catalogue.h"

namespace kolvex {

class FirstByteDispatch {
public:
    struct Asked {
        Plugin* recogniser;
        const ByteGate* gate;  // null: the first byte is all it needs
    };

    explicit FirstByteDispatch(const Catalogue& catalogue) {
        for (unsigned byte = 0; byte < 256; ++byte) {
            begin_[byte] = uint16_t(asked_.size());
            for (const auto& recogniser : catalogue)
                if (recogniser->MayStartWith(uint8_t(byte)))
                    asked_.push_back({recogniser.get(), recogniser->gate()});
        }
        begin_[256] = uint16_t(asked_.size());
    }
    const Asked* begin(uint8_t byte) const { return asked_.data() + begin_[byte]; }
    const Asked* end(uint8_t byte) const { return asked_.data() + begin_[byte + 1]; }

private:
    std::vector<Asked> asked_;
    uint16_t begin_[257];
};

}  // namespace kolvex
