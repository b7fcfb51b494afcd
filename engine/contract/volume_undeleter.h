// SPDX-License-Identifier: GPL-3.0-or-later
// The undeleters that list the deleted files of a volume or disk they open.
#pragma once

#include <string>
#include <utility>

#include "contract/undeleter.h"
#include "platform/file_handle.h"

namespace kolvex {

class VolumeUndeleter : public IUndeleter {
public:
    // Opens the volume at path and lists its deleted files; false when it
    // cannot be opened (its error stays) or holds nothing this one reads.
    bool Open(const std::string& utf8_path) {
        FileHandle handle = FileHandle::OpenVolume(utf8_path);
        return handle.valid() && OpenHandle(std::move(handle));
    }
    // The same on an already opened volume (the fuzzers pass a memory file).
    virtual bool OpenHandle(FileHandle handle) = 0;

protected:
    // The checks an OpenHandle starts with: a usable handle, and nothing
    // opened before (else error 87).
    static bool AcceptsOpenRequest(const FileHandle& handle, bool opened) {
        if (!handle.valid() || opened) {
            SetLastError(KOLVEX_ERROR_INVALID_PARAMETER);
            return false;
        }
        return true;
    }
};

}  // namespace kolvex
