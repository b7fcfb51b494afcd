// Reads the scan's blocks on a thread of its own, a few blocks ahead of the
// recognisers, so that the device is kept busy while they work: a cold scan
// then takes the device's read time and not read time plus compute time.
// Blocks are handed over in volume order; everything else (recognisers,
// callbacks) stays on the thread that runs the scan.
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
        int64_t got = 0;
        uint64_t offset = 0;
        uint32_t error = 0;
    };

    void ReadLoop();
    int64_t ReadBlock(uint64_t offset, uint8_t* out) const;

    static constexpr uint64_t kPiece = 1 << 20;

    const FileHandle& handle_;
    const uint64_t end_;
    const uint32_t block_bytes_;
    std::vector<Slot> slots_;
    std::deque<size_t> free_;    // slots the reader may fill
    std::deque<size_t> filled_;  // in volume order
    size_t held_ = SIZE_MAX;     // the slot the scan is looking at
    uint64_t next_offset_;
    bool stop_ = false;
    bool done_ = false;  // the reader has handed over its last block
    bool ok_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
};

}  // namespace kolvex
