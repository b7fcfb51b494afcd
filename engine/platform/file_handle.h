// SPDX-License-Identifier: GPL-3.0-or-later
// RAII file descriptor with positional I/O. Volumes are only ever opened
// read-only; each reader keeps its own offset, so duplicated handles never
// share a file position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kolvex {

class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle();
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle(FileHandle&& other) noexcept
        : window_start_(other.window_start_), window_length_(other.window_length_), fd_(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept;

    // Opens a volume (block device or image file) for reading; sets the last
    // error from errno on failure. "DISK/pN" opens partition N of DISK (as
    // Linux numbers partitions) through DISK's partition table, so a disk
    // image or a device without partition nodes can be scanned one
    // partition at a time.
    static FileHandle OpenVolume(const std::string& utf8_path);
    // Partition number of the table on disk; invalid (error 2) when there is
    // no such partition. Defined with the partition table reader.
    static FileHandle OpenPartitionOf(const FileHandle& disk, uint32_t number);
    // Creates a new file for writing (restore targets): an existing name or a
    // symbolic link there fails (error 80 or 5). "/proc/self/fd/N" writes
    // the caller's own descriptor N instead, emptied first.
    static FileHandle CreateForWrite(const std::string& utf8_path);

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void close();
    // Closes and reports what close(2) said: a write the kernel could not
    // finish may only show here (network and FUSE file systems).
    bool Close();

    // dup(2): an independent handle on the same open file (and window).
    FileHandle Duplicate() const;
    // A duplicate that sees only length bytes from offset of this handle's
    // view, as if they were a volume of their own (a partition of a disk).
    FileHandle Window(uint64_t offset, uint64_t length) const;
    uint64_t window_start() const { return window_start_; }

    // Reads up to length bytes at offset, retrying short reads until EOF or
    // an error. Returns bytes read, or -1 on error (last error set).
    int64_t ReadAt(uint64_t offset, void* buffer, size_t length) const;
    // Writes all bytes at offset; false (last error set) on any failure.
    bool WriteAt(uint64_t offset, const void* buffer, size_t length) const;

    // Size of the volume in bytes and its logical sector size: BLKGETSIZE64
    // and BLKSSZGET for block devices, st_size and 512 for regular files.
    bool QueryGeometry(uint64_t& size_bytes, uint32_t& sector_size) const;

    // Tells the kernel the file is read front to back.
    void AdviseSequential() const;

private:
    static constexpr uint64_t kWhole = UINT64_MAX;
    uint64_t window_start_ = 0;
    uint64_t window_length_ = kWhole;
    int fd_ = -1;
};

// While one lives, the volume reads of its thread are noted: the offset in
// the file or device beneath any window, and the bytes read. How a found
// file's ranges are learnt without a reader per file system.
class ReadRecorder {
public:
    ReadRecorder();
    ~ReadRecorder();
    ReadRecorder(const ReadRecorder&) = delete;
    ReadRecorder& operator=(const ReadRecorder&) = delete;
    static void Note(uint64_t offset, uint64_t length);
    // The reads merged into sorted, disjoint (offset, length) ranges.
    std::vector<std::pair<uint64_t, uint64_t>> Ranges() const;

private:
    std::vector<std::pair<uint64_t, uint64_t>> reads_;
    ReadRecorder* previous_;
};

// A volume handle shared by an undeleter and the undeleters of partitions
// opened inside it.
using SharedFileHandle = std::shared_ptr<FileHandle>;

}  // namespace kolvex
