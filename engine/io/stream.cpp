// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/last_error.h"

namespace kolvex {

// Reads at the stream's own position through ReadAt. The position moves by whatever arrived, so a
// short read still advances it. The call is true only when all count bytes came without error.
bool FileStream::Read(void* buffer, uint32_t count, uint32_t* read) {
    const int64_t got = handle_->ReadAt(position_, buffer, count);
    const uint32_t n = got > 0 ? uint32_t(got) : 0;
    position_ += n;
    if (read) *read = n;
    return got >= 0 && n == count;
}

// All or nothing: the position and *written move by count only when WriteAt succeeds, and
// otherwise stay put.
bool FileStream::Write(const void* buffer, uint32_t count, uint32_t* written) {
    const bool ok = handle_->WriteAt(position_, buffer, count);
    if (ok) position_ += count;
    if (written) *written = ok ? count : 0;
    return ok;
}

// Whence 2 goes through GetSize, which itself moves the position to the end. A negative target or
// an unknown whence leaves the position where it then is.
uint64_t FileStream::Seek(int64_t offset, int whence) {
    int64_t target;
    if (whence == 0) target = offset;
    else if (whence == 1) target = int64_t(position_) + offset;
    else if (whence == 2) target = int64_t(GetSize()) + offset;
    else return position_;
    if (target >= 0) position_ = uint64_t(target);
    return position_;
}

// Only the file's length changes, not the position. A negative size is refused as EINVAL.
bool FileStream::SetSize(int64_t size) {
    if (size < 0) return FailWithErrno(EINVAL);
    if (::ftruncate(handle_->fd(), off_t(size)) != 0) return FailWithErrno(errno);
    return true;
}

// The sector size the query also gives is ignored. Besides returning the length, this moves the
// position there; a failed query gives 0 and leaves the position untouched.
uint64_t FileStream::GetSize() {
    uint64_t bytes = 0;
    uint32_t sector = 0;
    if (!handle_->QueryGeometry(bytes, sector)) return 0;
    position_ = bytes;
    return bytes;
}

// Never fails: at or past the end it copies nothing. Example: with 10 bytes, position 8 and count
// 5, *read is 2.
bool MemoryStream::Read(void* buffer, uint32_t count, uint32_t* read) {
    const size_t avail = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    const uint32_t n = uint32_t(count < avail ? count : avail);
    if (n) std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    if (read) *read = n;
    return true;
}

bool MemoryStream::Write(const void* buffer, uint32_t count, uint32_t* written) {
    // Summed in 64 bits, so position plus count cannot wrap past the check.
    if (uint64_t(position_) + count > bytes_.size()) {
        if (written) *written = 0;
        return false;
    }
    if (count) std::memcpy(bytes_.data() + position_, buffer, count);
    position_ += count;
    if (written) *written = count;
    return true;
}

uint64_t MemoryStream::Seek(int64_t offset, int whence) {
    int64_t target;
    if (whence == 0) target = offset;
    else if (whence == 1) target = int64_t(position_) + offset;
    else if (whence == 2) target = int64_t(bytes_.size()) + offset;
    else return position_;
    // Targets outside 0..UINT32_MAX are ignored. A position past the buffer's end is kept, and
    // from there reads give 0 and writes fail.
    if (target >= 0 && target <= int64_t(UINT32_MAX)) position_ = uint32_t(target);
    return position_;
}

bool MemoryStream::SetSize(int64_t size) {
    if (size < 0 || size > int64_t(UINT32_MAX)) return false;
    // Growth is zero-filled; shrinking does not move the position.
    bytes_.resize(size_t(size), 0);
    return true;
}

}  // namespace kolvex
