// SPDX-License-Identifier: GPL-3.0-or-later
#include "carving/block_reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/last_error.h"

namespace kolvex {
namespace {

uint64_t PageSize() {
    static const uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
    return page;
}

}  // namespace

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
        slots_[i].populated.resize(pieces);
        slots_[i].error.resize(pieces);
        free_.push_back(i);
    }
    // Only an image file is mapped, and only as far as both the file and
    // the handle's window go: a mapped page past the file's end cannot be
    // read.
    struct stat st {};
    uint64_t size = 0;
    uint32_t sector = 0;
    if (::fstat(handle.fd(), &st) == 0 && S_ISREG(st.st_mode) && handle.QueryGeometry(size, sector) &&
        uint64_t(st.st_size) > handle.window_start())
        map_end_ = std::min<uint64_t>(size, uint64_t(st.st_size) - handle.window_start());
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
    for (Slot& slot : slots_) Unmap(slot);
}

void BlockReader::Unmap(Slot& s) {
    if (s.map) ::munmap(s.map, s.map_length);
    s.map = nullptr;
    s.map_length = 0;
    s.view = nullptr;
    s.in_buffer = false;
}

void BlockReader::Map(Slot& s, bool reading) {
    Unmap(s);
    if (!reading) return;
    const uint64_t length = std::min<uint64_t>(block_bytes_, end_ - s.offset);
    if (s.offset + length > map_end_) return;
    const uint64_t page = PageSize();
    const uint64_t at = handle_.window_start() + s.offset;
    const uint64_t start = at / page * page;
    void* map = ::mmap(nullptr, size_t(at - start + length), PROT_READ, MAP_SHARED, handle_.fd(), off_t(start));
    if (map == MAP_FAILED) {
        map_end_ = 0;  // a file that cannot be mapped (FUSE with direct I/O) is read
        return;
    }
    ::madvise(map, size_t(at - start + length), MADV_SEQUENTIAL);
    s.map = static_cast<uint8_t*>(map);
    s.map_length = size_t(at - start + length);
    s.view = s.map + (at - start);
}

bool BlockReader::Populate(const Slot& s, uint64_t at, uint64_t length) const {
#ifdef MADV_POPULATE_READ
    // From the page holding the piece's first byte: madvise wants it aligned.
    const uintptr_t first = reinterpret_cast<uintptr_t>(s.view + at);
    const uintptr_t base = reinterpret_cast<uintptr_t>(s.map);
    const uintptr_t from = base + (first - base) / PageSize() * PageSize();
    return ::madvise(reinterpret_cast<void*>(from), size_t(first + length - from), MADV_POPULATE_READ) == 0;
#else
    (void)s;
    (void)at;
    (void)length;
    return false;
#endif
}

void BlockReader::ReadLoop() {
    const uint32_t pieces = uint32_t(slots_.front().got.size());
    for (;;) {
        size_t slot;
        uint64_t offset;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || ended_ || !free_.empty(); });
            if (stop_ || ended_) return;
            slot = free_.front();
            free_.pop_front();
            offset = next_offset_;
            next_offset_ += block_bytes_;
        }
        // Mapped before the scan's thread can see the slot.
        Slot* s = &slots_[slot];
        s->offset = offset;
        const bool reading = offset < end_;
        Map(*s, reading);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_ || ended_) return;
            s->limit = reading ? pieces : 0;
            s->claimed = 0;
            s->finished = 0;
            if (!reading) ended_ = true;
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
        int64_t got;
        uint32_t error = 0;
        const uint64_t mapped = s.view ? s.map_length - uint64_t(s.view - s.map) : 0;
        const bool populated = at < mapped && Populate(s, at, std::min(length, mapped - at));
        if (populated) {
            got = int64_t(std::min(length, mapped - at));
        } else if (s.view && at >= mapped) {
            got = 0;  // the mapping ends with the volume
        } else {
            SetLastError(0);
            got = handle_.ReadAt(s.offset + at, s.buffer.data() + at, size_t(length));
            error = got < 0 ? GetLastError() : 0;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            s.populated[piece] = populated;
            if (at < mapped && !populated) s.in_buffer = true;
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
    if (s.view && !s.in_buffer) return {s.view, got, s.offset};
    // Some piece of a mapped block was read instead: the block is handed
    // out from the buffer, whole.
    for (uint32_t piece = 0; piece < s.limit; ++piece)
        if (s.populated[piece]) {
            const uint64_t at = uint64_t(piece) * kPiece;
            std::memcpy(s.buffer.data() + at, s.view + at, size_t(s.got[piece]));
        }
    return {s.buffer.data(), got, s.offset};
}

}  // namespace kolvex
