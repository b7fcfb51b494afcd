// SPDX-License-Identifier: GPL-3.0-or-later
// LZNT1, the compression of NTFS compressed files: a compression unit is a
// sequence of chunks of at most 4096 bytes each, stored compressed or raw.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/byte_view.h"

namespace kolvex {

// Decodes one compression unit into out (capacity bytes, the unit's size).
// produced is how many bytes the chunks gave; the rest of out is left as it
// is (a unit whose data ends early reads as zeros there). False when a chunk
// is damaged: a header or back reference that cannot be, or output past
// capacity; produced then counts the bytes decoded soundly before it.
bool Lznt1Decompress(ByteView in, uint8_t* out, size_t capacity, size_t& produced);

}  // namespace kolvex
