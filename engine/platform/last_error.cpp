// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/last_error.h"

#include <cerrno>

#include "kolvex.h"

namespace kolvex {
namespace {
thread_local uint32_t t_last_error = 0;
}

void SetLastError(uint32_t code) { t_last_error = code; }
uint32_t GetLastError() { return t_last_error; }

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
    default: return KOLVEX_ERROR_READ_FAULT;
    }
}

bool FailWithErrno(int err) {
    SetLastError(Win32FromErrno(err));
    return false;
}

}  // namespace kolvex

extern "C" uint32_t KolvexGetLastError(void) { return kolvex::GetLastError(); }
