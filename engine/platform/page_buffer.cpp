// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/page_buffer.h"

#include <sys/mman.h>

#include <utility>

namespace kolvex {

PageBuffer::PageBuffer(size_t size) {
    if (size == 0) return;
    // An anonymous private mapping is page-aligned and zero-filled; on failure data_ stays null
    // and size_ 0, as for size 0.
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    data_ = static_cast<uint8_t*>(p);
    size_ = size;
}

PageBuffer::~PageBuffer() { reset(); }

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
    // Without this guard a self-move would unmap the buffer and leave it empty.
    if (this != &other) {
        reset();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void PageBuffer::reset() {
    // munmap is given the same length mmap was, kept in size_.
    if (data_) ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

}  // namespace kolvex
