// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's byte stream and its file and memory implementations.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/file_handle.h"

namespace kolvex {

class Stream {
public:
    virtual ~Stream() = default;
    virtual bool Read(void* buffer, uint32_t count, uint32_t* read) = 0;
    virtual bool Write(const void* buffer, uint32_t count, uint32_t* written) = 0;
    // whence 0: from the start, 1: from the current position, 2: from the end.
    virtual uint64_t Seek(int64_t offset, int whence) = 0;
    // false when the size could not be set (checked ftruncate, limits).
    virtual bool SetSize(int64_t size) = 0;
    virtual uint64_t GetSize() = 0;
};

// A stream over a file handle (not owned) with its own position.
class FileStream final : public Stream {
public:
    explicit FileStream(const FileHandle* handle) : handle_(handle) {}
    bool Read(void* buffer, uint32_t count, uint32_t* read) override;
    bool Write(const void* buffer, uint32_t count, uint32_t* written) override;
    uint64_t Seek(int64_t offset, int whence) override;
    bool SetSize(int64_t size) override;
    uint64_t GetSize() override;

private:
    const FileHandle* handle_;
    uint64_t position_ = 0;
};

class MemoryStream final : public Stream {
public:
    explicit MemoryStream(uint32_t initial_size = 0) : bytes_(initial_size, 0) {}
    bool Read(void* buffer, uint32_t count, uint32_t* read) override;
    // Never grows the buffer: the caller sets the size first.
    bool Write(const void* buffer, uint32_t count, uint32_t* written) override;
    uint64_t Seek(int64_t offset, int whence) override;
    bool SetSize(int64_t size) override;
    uint64_t GetSize() override { return bytes_.size(); }

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    uint32_t position_ = 0;
};

}  // namespace kolvex
