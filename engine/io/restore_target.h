// SPDX-License-Identifier: GPL-3.0-or-later
// The file a restore writes. It is created (or truncated) at a path, which
// may be a /proc/self/fd/N link to a file the caller holds open. Before
// every write it checks whether the caller has removed the file: that is how
// a caller cancels a restore in progress. Every system error is reported.
#pragma once

#include <cstdint>
#include <string>

#include "contract/found_file.h"
#include "io/stream.h"
#include "platform/file_handle.h"

namespace kolvex {

class RestoreTarget final : public Stream {
public:
    // While one lives, restores on its thread write nowhere: they only read
    // (what a ReadRecorder notes).
    class DryRun {
    public:
        DryRun();
        ~DryRun();
        DryRun(const DryRun&) = delete;
        DryRun& operator=(const DryRun&) = delete;
    };

    // The most bytes written between two checks for removal.
    static constexpr uint32_t kCancelCheckBytes = 8u << 20;

    // O_WRONLY|O_CREAT|O_TRUNC; false with the last error set.
    bool Open(const std::string& utf8_path);

    bool Read(void* buffer, uint32_t count, uint32_t* read) override;
    // At the position; fails with 995 once the file has been removed.
    bool Write(const void* buffer, uint32_t count, uint32_t* written) override;
    uint64_t Seek(int64_t offset, int whence) override;
    bool SetSize(int64_t size) override;
    uint64_t GetSize() override { return size_; }

    // True (last error 995) when the file has no name left.
    bool Removed();
    // Where the furthest byte written ends. Restores write front to back, so
    // a failed one cuts the file there: no length the source merely claimed
    // stays behind.
    uint64_t written_end() const { return written_end_; }
    // Best effort: a target that cannot take a time keeps the restore.
    void SetModificationTime(const FileTime& time);
    bool Close();

private:
    bool ZerosUpTo(uint64_t end);
    FileHandle file_;
    bool dry_ = false;
    uint64_t position_ = 0;
    uint64_t size_ = 0;
    uint64_t written_end_ = 0;
    uint64_t physical_ = 0;  // the file's length as written
    bool plain_ = false;     // sizing refused: gaps are written as zeros
};

}  // namespace kolvex
