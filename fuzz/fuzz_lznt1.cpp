// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as one LZNT1 compression unit of 64 KiB.
#include <vector>

#include "ntfs/lznt1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> out(64 * 1024);
    size_t produced = 0;
    kolvex::Lznt1Decompress(kolvex::ByteView(data, size), out.data(), out.size(), produced);
    if (produced > out.size()) __builtin_trap();
    return 0;
}
