// SPDX-License-Identifier: GPL-3.0-or-later
// The calling thread's last error: the Win32 code callers expect, the step
// that failed ("write the target") and the system's words for it, so that
// a full disk and a dying card do not look alike to the caller.
#pragma once

#include <cstdint>

namespace kolvex {

// Sets the code alone: no step, no system words; but the code already set
// keeps its words, so that a failure path that saves the code, closes its
// target and sets the code again still says why.
void SetLastError(uint32_t code);
// The code and the step that failed; step is a string literal (kept by
// pointer, never copied, so that setting an error cannot fail).
void SetLastErrorAt(uint32_t code, const char* step);
uint32_t GetLastError();
// Drops the step and system words, keeping the code: every export starts so,
// so the words are always those of the call that failed.
void ForgetErrorWords();
// "step: system words", either part alone, or "" when there is neither.
// Valid until the thread's next error call.
const char* LastErrorMessage();
// Keeps the calling thread's last error whole (code, step, words) while
// cleanup after a failure may set errors of its own, and puts it back.
class KeptError {
public:
    KeptError();
    ~KeptError();
    KeptError(const KeptError&) = delete;
    KeptError& operator=(const KeptError&) = delete;

private:
    uint32_t code_;
    const char* step_;
    int err_;
};

// Nearest Win32 code for an errno value.
uint32_t Win32FromErrno(int err);
// Sets the last error from errno (code, step, strerror) and returns false,
// for one-line failure paths.
bool FailWithErrno(int err, const char* step = nullptr);

}  // namespace kolvex
