// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace kolvex {

// A 512-byte tar header block whose checksum holds and that carries the
// "ustar" magic of POSIX and GNU archives.
bool IsTarHeader(const uint8_t* block);

}  // namespace kolvex
