// SPDX-License-Identifier: GPL-3.0-or-later
// The undeleter contract behind the C interface.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "contract/unread_ranges.h"
#include "kolvex.h"
#include "platform/last_error.h"

namespace kolvex {

// The settings a handle is opened with (KolvexOpenOptions).
struct OpenOptions {
    uint16_t code_page = 437;
};

// Which undeleter stands behind a handle.
enum class UndeleterKind { Fat, Ntfs, ExFat, PartitionedDisk, FullScan };

class IUndeleter {
public:
    virtual ~IUndeleter() = default;
    virtual UndeleterKind GetUndeleterKind() const = 0;
    virtual int GetFoundFilesCount() = 0;
    virtual bool UpdateFileFirstClusterData() = 0;
    virtual int GetFileInfo(uint32_t index, FoundFileInfo* info) = 0;
    virtual bool RestoreErasedFile(uint32_t index, const char16_t* target) = 0;

    bool IsBusy() const { return busy_.load() != 0; }
    // The KOLVEX_LIMIT_* bits noted through this handle.
    std::atomic<uint32_t>& Limits() { return limits_; }
    // What the handle was opened with; partitions opened from it take it over.
    const OpenOptions& Options() const { return options_; }
    void SetOptions(const OpenOptions& options) { options_ = options; }
    // The bytes beneath the handle the caller said were never read.
    UnreadRanges& Unread() { return unread_; }

protected:
    // The checks every GetFileInfo starts with: not during a find, a block of
    // the caller's size, an index inside the list (else error 87).
    bool AcceptsInfoRequest(uint32_t index, const FoundFileInfo* info, size_t count) const {
        if (IsBusy()) return false;
        if (!info || index >= count ||
            (info->struct_size != KOLVEX_FOUND_FILE_INFO_SIZE &&
             info->struct_size != KOLVEX_FOUND_FILE_INFO_SIZE_V1)) {
            SetLastError(KOLVEX_ERROR_INVALID_PARAMETER);
            return false;
        }
        return true;
    }

    // The checks every RestoreErasedFile starts with: not during a find, a
    // target, an index inside the list (else error 87).
    bool AcceptsRestoreRequest(uint32_t index, const char16_t* target, size_t count) const {
        if (IsBusy()) return false;
        if (!target || index >= count) {
            SetLastError(KOLVEX_ERROR_INVALID_PARAMETER);
            return false;
        }
        return true;
    }

    // Whether the caller's block has room for title and author and asks
    // for them.
    static bool WantsTitle(const FoundFileInfo& info) {
        return info.struct_size == KOLVEX_FOUND_FILE_INFO_SIZE && (info.request & KOLVEX_INFO_TITLE);
    }

    // Holds busy at 1 for the life of a find operation.
    class BusyScope {
    public:
        explicit BusyScope(IUndeleter& owner) : owner_(owner) { owner_.busy_.exchange(1); }
        ~BusyScope() { owner_.busy_.exchange(0); }
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

    private:
        IUndeleter& owner_;
    };

private:
    std::atomic<uint32_t> busy_{0};
    std::atomic<uint32_t> limits_{0};
    OpenOptions options_;
    UnreadRanges unread_;
};

}  // namespace kolvex
