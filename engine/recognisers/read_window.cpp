// SPDX-License-Identifier: GPL-3.0-or-later
#include "recognisers/read_window.h"

#include <cstdint>

namespace kolvex {

// The limit is an absolute byte position, cluster bound times cluster size, so it stays the same
// wherever the window starts. The reader's position is saved before SeekCluster moves it, so the
// destructor can return the reader there.
ReadWindow::ReadWindow(const ClusterContext& context)
    : reader_(context.reader),
      limit_(uint64_t(context.cluster_bound) * context.cluster_size),
      saved_(context.reader.Tell()) {
    start_ = reader_.SeekCluster(context.cluster);
}

ReadWindow::~ReadWindow() { reader_.Seek(int64_t(saved_), 0); }

bool ReadWindow::read(void* buffer, uint32_t n) {
    const uint64_t pos = reader_.Tell();
    // The test is written as n > limit - pos so that pos + n cannot overflow.
    if (pos > limit_ || n > limit_ - pos) return false;
    uint32_t got = 0;
    const bool ok = reader_.Read(buffer, n, &got, false);
    return ok && got == n;
}

uint32_t ReadWindow::read_some(void* buffer, uint32_t n) {
    const uint64_t pos = reader_.Tell();
    if (pos >= limit_) return 0;
    // The request is clamped so the read stops exactly at the limit.
    if (n > limit_ - pos) n = uint32_t(limit_ - pos);
    uint32_t got = 0;
    return reader_.Read(buffer, n, &got, false) ? got : 0;
}

uint32_t ReadWindow::largest_read() const {
    const ClusterMap* clusters = reader_.clusters();
    const uint64_t sector = clusters && clusters->SectorBytes() ? clusters->SectorBytes() : 1;
    // A capacity of 65536 with 512-byte sectors gives 65025.
    const uint64_t room = reader_.capacity() > sector ? reader_.capacity() - sector + 1 : 1;
    return room > UINT32_MAX ? UINT32_MAX : uint32_t(room);
}

bool ReadWindow::skip(int64_t n) {
    const uint64_t pos = reader_.Tell();
    if (n >= 0) {
        if (pos > limit_ || uint64_t(n) > limit_ - pos) return false;
    } else if (uint64_t(0) - uint64_t(n) > pos) {  // no negation overflow at INT64_MIN
        return false;
    }
    // Whence 1 moves relative to the current position; the bounds were checked above.
    reader_.Seek(n, 1);
    return true;
}

}  // namespace kolvex
