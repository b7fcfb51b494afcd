#include "carving/block_reader.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <algorithm>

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
        // Large pages: the kernel's copy into the block and the scan's walk
        // over it then miss the TLB once per 2 MiB instead of per 4 KiB.
        ::madvise(slots_[i].buffer.data(), slots_[i].buffer.size(), MADV_HUGEPAGE);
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
        // The block after this one is asked of the device now, so a request
        // is always queued while this one is waited for and copied out.
        if (offset + block_bytes_ < end_)
            ::posix_fadvise(handle_.fd(), off_t(handle_.window_start() + offset + block_bytes_),
                            off_t(block_bytes_), POSIX_FADV_WILLNEED);
        Slot& s = slots_[slot];
        s.offset = offset;
        s.error = 0;
        SetLastError(0);
        s.got = offset < end_ ? ReadBlock(offset, s.buffer.data()) : 0;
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

int64_t BlockReader::ReadBlock(uint64_t offset, uint8_t* out) const {
    // In pieces: the kernel's read-ahead then runs ahead of each one, as it
    // does for any sequential reader, while one large read would wait for
    // the whole block at a time.
    uint64_t done = 0;
    while (done < block_bytes_) {
        const uint64_t piece = std::min<uint64_t>(kPiece, block_bytes_ - done);
        const int64_t got = handle_.ReadAt(offset + done, out + done, size_t(piece));
        if (got < 0) return done ? int64_t(done) : got;
        done += uint64_t(got);
        if (uint64_t(got) < piece) break;
    }
    return int64_t(done);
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
