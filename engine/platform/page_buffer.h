// SPDX-License-Identifier: GPL-3.0-or-later
// Page-aligned buffer from mmap, for volume reads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kolvex {

class PageBuffer {
public:
    PageBuffer() = default;
    explicit PageBuffer(size_t size);
    ~PageBuffer();
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;
    PageBuffer(PageBuffer&& other) noexcept;
    PageBuffer& operator=(PageBuffer&& other) noexcept;

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    // 0 when the allocation failed.
    size_t size() const { return size_; }

private:
    void reset();
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace kolvex
