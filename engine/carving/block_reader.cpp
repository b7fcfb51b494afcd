#include "carving/block_reader.h"

#include <fcntl.h>

#include "platform/last_error.h"

namespace kolvex {

BlockReader::BlockReader(const FileHandle& handle, uint64_t first, uint64_t end,
                         uint32_t block_bytes, unsigned ahead)
    : handle_(handle), end_(end), block_bytes_(block_bytes), next_offset_(first) {
    if (block_bytes == 0 || ahead == 0) return;
    slots_.resize(ahead);
    for (size_t i = 0; i < slots_.size(); ++i) {
        slots_[i].buffer = PageBuffer(block_bytes);
        if (slots_[i].buffer.size() == 0) return;
        free_.push_back(i);
    }
    ok_ = true;
    thread_ = std::thread(&BlockReader::ReadLoop, this);
}

BlockReader::~BlockReader() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void BlockReader::ReadLoop() {
    for (;;) {
        size_t slot;
        uint64_t offset;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || !free_.empty(); });
            if (stop_) return;
            slot = free_.front();
            free_.pop_front();
            offset = next_offset_;
            next_offset_ += block_bytes_;
        }
        // The block after this one is asked for at once, so the device has
        // the next request queued while this one is copied out.
        if (offset + block_bytes_ < end_)
            ::posix_fadvise(handle_.fd(), off_t(offset + block_bytes_), off_t(block_bytes_),
                            POSIX_FADV_WILLNEED);
        Slot& s = slots_[slot];
        s.offset = offset;
        s.error = 0;
        SetLastError(0);
        s.got = offset < end_ ? handle_.ReadAt(offset, s.buffer.data(), block_bytes_) : 0;
        if (s.got <= 0) s.error = GetLastError();
        const bool last = s.got <= 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            filled_.push_back(slot);
            done_ = last;  // nothing is read after the end or a failure
        }
        changed_.notify_all();
        if (last) return;
    }
}

BlockReader::Block BlockReader::Next() {
    if (!ok_) return {};
    std::unique_lock<std::mutex> lock(mutex_);
    if (held_ != SIZE_MAX) {
        free_.push_back(held_);
        held_ = SIZE_MAX;
        changed_.notify_all();
    }
    changed_.wait(lock, [&] { return !filled_.empty() || done_; });
    if (filled_.empty()) return {};
    held_ = filled_.front();
    filled_.pop_front();
    const Slot& s = slots_[held_];
    if (s.got <= 0 && s.error != 0) SetLastError(s.error);
    return {s.buffer.data(), s.got, s.offset};
}

}  // namespace kolvex
