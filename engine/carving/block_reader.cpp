// SPDX-License-Identifier: GPL-3.0-or-later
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
        const size_t pieces = (block_bytes + kPiece - 1) / kPiece;
        slots_[i].got.resize(pieces);
        slots_[i].error.resize(pieces);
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
        Slot* s;
        bool reading;
        uint64_t offset;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || ended_ || !free_.empty(); });
            if (stop_ || ended_) return;
            const size_t slot = free_.front();
            free_.pop_front();
            s = &slots_[slot];
            s->offset = next_offset_;
            next_offset_ += block_bytes_;
            s->limit = s->offset < end_ ? uint32_t(s->got.size()) : 0;
            s->claimed = 0;
            s->finished = 0;
            if (s->limit == 0) ended_ = true;
            reading = s->limit != 0;
            offset = s->offset;
            started_.push_back(slot);
        }
        changed_.notify_all();
        // The block after this one is asked of the device now, so a request
        // is always queued while this one is waited for and copied out.
        if (reading && offset + block_bytes_ < end_)
            ::posix_fadvise(handle_.fd(), off_t(handle_.window_start() + offset + block_bytes_),
                            off_t(block_bytes_), POSIX_FADV_WILLNEED);
        ReadPieces(*s);
    }
}

void BlockReader::ReadPieces(Slot& s) {
    for (;;) {
        uint32_t piece;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_ || s.claimed >= s.limit) return;
            piece = s.claimed++;
        }
        // In pieces: the kernel's read-ahead then runs ahead of each one, as
        // it does for any sequential reader, while one large read would wait
        // for the whole block at a time.
        const uint64_t at = uint64_t(piece) * kPiece;
        const uint64_t length = std::min<uint64_t>(kPiece, block_bytes_ - at);
        SetLastError(0);
        const int64_t got = handle_.ReadAt(s.offset + at, s.buffer.data() + at, size_t(length));
        const uint32_t error = got < 0 ? GetLastError() : 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            s.got[piece] = got;
            s.error[piece] = error;
            ++s.finished;
            // Nothing after the end or a failure is read: on a failing disk
            // every further read could take long to fail.
            if (got < int64_t(length)) {
                s.limit = std::min(s.limit, piece + 1);
                ended_ = true;
            }
        }
        changed_.notify_all();
    }
}

int64_t BlockReader::Got(const Slot& s) const {
    uint64_t done = 0;
    for (uint32_t piece = 0; piece < s.limit; ++piece) {
        const uint64_t length = std::min<uint64_t>(kPiece, block_bytes_ - uint64_t(piece) * kPiece);
        if (s.got[piece] < 0) return done ? int64_t(done) : s.got[piece];
        done += uint64_t(s.got[piece]);
        if (uint64_t(s.got[piece]) < length) break;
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
    changed_.wait(lock, [&] { return !started_.empty() || ended_; });
    if (started_.empty()) return {};
    held_ = started_.front();
    started_.pop_front();
    Slot& s = slots_[held_];
    // The scan's thread keeps its last error: only a block that cannot be
    // had at all sets it, below.
    const uint32_t saved = GetLastError();
    lock.unlock();
    ReadPieces(s);
    lock.lock();
    SetLastError(saved);
    changed_.wait(lock, [&] { return s.done(); });
    const int64_t got = Got(s);
    if (got <= 0) {
        for (uint32_t piece = 0; piece < s.limit; ++piece)
            if (s.error[piece] != 0) {
                SetLastError(s.error[piece]);
                break;
            }
    }
    return {s.buffer.data(), got, s.offset};
}

}  // namespace kolvex
