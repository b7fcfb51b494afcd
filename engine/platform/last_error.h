// SPDX-License-Identifier: GPL-3.0-or-later
// The calling thread's last-error code, in the Win32 numbering callers expect.
#pragma once

#include <cstdint>

namespace kolvex {

void SetLastError(uint32_t code);
uint32_t GetLastError();
// Nearest Win32 code for an errno value.
uint32_t Win32FromErrno(int err);
// Sets the last error from errno and returns false, for one-line failure paths.
bool FailWithErrno(int err);

}  // namespace kolvex
