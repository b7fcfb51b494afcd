// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/last_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kolvex.h"

namespace kolvex {
namespace {

// The per-thread error record; message is the buffer LastErrorMessage fills and returns, rebuilt
// on each call from step and err.
struct LastError {
    uint32_t code = 0;
    const char* step = nullptr;
    int err = 0;  // 0: no system words
    char message[256] = {};
};
// Thread-local, so each thread sees only the errors it set itself.
thread_local LastError t_last;

}  // namespace

void SetLastError(uint32_t code) {
    // An unchanged code keeps step and err: after FailWithErrno(ENOSPC, "write the target"),
    // SetLastError(KOLVEX_ERROR_DISK_FULL) keeps the words, while
    // SetLastError(KOLVEX_ERROR_ACCESS_DENIED) drops them.
    if (code != t_last.code) SetLastErrorAt(code, nullptr);
}

void ForgetErrorWords() {
    t_last.step = nullptr;
    t_last.err = 0;
}

void SetLastErrorAt(uint32_t code, const char* step) {
    t_last.code = code;
    t_last.step = step;
    // Clearing err here means a caller that wants system words must set err after this call, as
    // FailWithErrno does.
    t_last.err = 0;
}

uint32_t GetLastError() { return t_last.code; }

// Saves the fields but not message, which LastErrorMessage rebuilds from the restored fields
// anyway.
KeptError::KeptError() : code_(t_last.code), step_(t_last.step), err_(t_last.err) {}

KeptError::~KeptError() {
    t_last.code = code_;
    t_last.step = step_;
    t_last.err = err_;
}

const char* LastErrorMessage() {
    char words[160] = {};
    const char* system = "";
    if (t_last.err != 0) {
        // The GNU strerror_r may answer with a static string instead of words.
        system = strerror_r(t_last.err, words, sizeof words);
        if (!system) system = "";
    }
    const char* step = t_last.step ? t_last.step : "";
    // The colon appears only when both parts are non-empty; with neither, the result is the empty
    // string.
    const char* separator = *step && *system ? ": " : "";
    // snprintf cuts a longer result to 255 characters plus the terminator.
    std::snprintf(t_last.message, sizeof t_last.message, "%s%s%s", step, separator, system);
    return t_last.message;
}

uint32_t Win32FromErrno(int err) {
    switch (err) {
    case 0: return KOLVEX_ERROR_SUCCESS;
    case ENOENT: return KOLVEX_ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return KOLVEX_ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case ELOOP: return KOLVEX_ERROR_ACCESS_DENIED;
    case EEXIST: return KOLVEX_ERROR_FILE_EXISTS;
    case ENOMEM: return KOLVEX_ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
    case EDQUOT: return KOLVEX_ERROR_DISK_FULL;
    case ENAMETOOLONG: return KOLVEX_ERROR_INVALID_NAME;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM: return KOLVEX_ERROR_NOT_READY;
    case EIO: return KOLVEX_ERROR_READ_FAULT;
    case EINVAL:
    case EISDIR: return KOLVEX_ERROR_INVALID_PARAMETER;
    // Any unlisted errno reads as a read fault, the same code EIO gives.
    default: return KOLVEX_ERROR_READ_FAULT;
    }
}

bool FailWithErrno(int err, const char* step) {
    SetLastErrorAt(Win32FromErrno(err), step);
    // Set after SetLastErrorAt, because that call zeroes err.
    t_last.err = err;
    return false;
}

}  // namespace kolvex

extern "C" uint32_t KolvexGetLastError(void) { return kolvex::GetLastError(); }
extern "C" const char* KolvexGetLastErrorMessage(void) { return kolvex::LastErrorMessage(); }
