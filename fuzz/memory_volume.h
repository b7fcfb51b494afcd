// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz input as a read-only file descriptor, so the engine reads it through
// the same code path as a real volume.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "platform/file_handle.h"

namespace kolvex::fuzz {

inline FileHandle MemoryVolume(const uint8_t* data, size_t size) {
    int fd = ::memfd_create("fuzz-volume", MFD_CLOEXEC);
    if (fd < 0) return FileHandle();
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    return FileHandle(fd);
}

}  // namespace kolvex::fuzz
