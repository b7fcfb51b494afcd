// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the scan's blocks on a thread of its own, a few blocks ahead of the
// recognisers, so that the device is kept busy while they work: a cold scan
// then takes the device's read time and not read time plus compute time.
// Blocks are handed over in volume order; everything else (recognisers,
// callbacks) stays on the thread that runs the scan.
//
// A block is read in pieces. The scan's thread, when it asks for a block not
// yet read whole, reads the pieces nobody has started itself instead of
// waiting.
//
// An image file's blocks are mapped instead of copied: on cached data the
// kernel's copy into a buffer was most of the scan's work. The pieces of a
// mapped block are faulted in ahead (MADV_POPULATE_READ), which reads a cold
// file as a read would and fails where a read would: such a block is read
// into its buffer instead, so errors and short reads come as before. Block
// devices are always read.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/file_handle.h"
#include "platform/page_buffer.h"

namespace kolvex {

class BlockReader {
public:
    struct Block {
        const uint8_t* data = nullptr;
        int64_t got = 0;  // bytes read; 0 or less: nothing more to scan
        uint64_t offset = 0;
    };

    // Blocks of block_bytes from `first` on, `ahead` of them at most waiting
    // or being filled. Starts reading at once.
    BlockReader(const FileHandle& handle, uint64_t first, uint64_t end, uint32_t block_bytes,
                unsigned ahead = 4);
    ~BlockReader();
    BlockReader(const BlockReader&) = delete;
    BlockReader& operator=(const BlockReader&) = delete;

    // False when the buffers could not be had.
    bool ok() const { return ok_; }
    // The next block in order; blocks until it is read. Its data stays valid
    // until the following call. After a failed read the thread's last error
    // is the reader's.
    Block Next();

private:
    struct Slot {
        PageBuffer buffer;
        uint8_t* map = nullptr;  // the mapping of the block, when it is mapped
        size_t map_length = 0;
        const uint8_t* view = nullptr;  // the block's first byte in it
        bool in_buffer = false;  // some piece had to be read into the buffer
        uint64_t offset = 0;
        uint32_t limit = 0;     // pieces to read; lowered at a short one
        uint32_t claimed = 0;   // pieces some thread has started
        uint32_t finished = 0;  // of those, pieces read
        std::vector<int64_t> got;  // per piece: bytes, or -1
        std::vector<uint32_t> error;
        std::vector<uint8_t> populated;  // per piece: in the mapping, not the buffer
        bool done() const { return finished == claimed && claimed >= limit; }
    };

    void ReadLoop();
    // Maps the slot's block when it lies inside a mapped file (else leaves
    // it to be read), after dropping the mapping of its last block.
    void Map(Slot& slot, bool reading);
    static void Unmap(Slot& slot);
    // Reads pieces of the slot until none is left to start.
    void ReadPieces(Slot& slot);
    // The piece of a mapped block faulted in; false when a read would fail.
    bool Populate(const Slot& slot, uint64_t at, uint64_t length) const;
    // Bytes of a slot read whole up to its first short piece; -1 when the
    // first piece failed.
    int64_t Got(const Slot& slot) const;

    static constexpr uint64_t kPiece = 1 << 20;

    const FileHandle& handle_;
    const uint64_t end_;
    // Blocks wholly before this offset are mapped; 0: none is.
    uint64_t map_end_ = 0;
    const uint32_t block_bytes_;
    std::vector<Slot> slots_;
    std::deque<size_t> free_;     // slots the reader may fill
    std::deque<size_t> started_;  // in volume order, being read or read
    size_t held_ = SIZE_MAX;      // the slot the scan is looking at
    uint64_t next_offset_;
    bool stop_ = false;
    bool ended_ = false;  // the end or a failure was met: no block is started
    bool ok_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
};

}  // namespace kolvex
