// SPDX-License-Identifier: GPL-3.0-or-later
// Bounds-checked view over bytes read from a volume. Every getter checks its
// range in overflow-safe form and answers 0 (or false) outside it, so parsers
// of on-disk data never read out of bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

namespace kolvex {

class ByteView {
public:
    constexpr ByteView() = default;
    constexpr ByteView(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}

    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    bool has_range(size_t offset, size_t length) const {
        return offset <= size_ && length <= size_ - offset;
    }

    ByteView sub(size_t offset, size_t length) const {
        if (!has_range(offset, length)) return {};
        return {data_ + offset, length};
    }
    ByteView from(size_t offset) const {
        if (offset > size_) return {};
        return {data_ + offset, size_ - offset};
    }

    uint8_t u8(size_t o) const { return o < size_ ? data_[o] : 0; }
    uint16_t le16(size_t o) const {
        return has_range(o, 2) ? uint16_t(data_[o] | data_[o + 1] << 8) : 0;
    }
    uint32_t le32(size_t o) const {
        return has_range(o, 4) ? uint32_t(data_[o]) | uint32_t(data_[o + 1]) << 8 |
                                     uint32_t(data_[o + 2]) << 16 | uint32_t(data_[o + 3]) << 24
                               : 0;
    }
    uint64_t le64(size_t o) const {
        return has_range(o, 8) ? uint64_t(le32(o)) | uint64_t(le32(o + 4)) << 32 : 0;
    }
    uint16_t be16(size_t o) const {
        return has_range(o, 2) ? uint16_t(data_[o] << 8 | data_[o + 1]) : 0;
    }
    uint32_t be32(size_t o) const {
        return has_range(o, 4) ? uint32_t(data_[o]) << 24 | uint32_t(data_[o + 1]) << 16 |
                                     uint32_t(data_[o + 2]) << 8 | uint32_t(data_[o + 3])
                               : 0;
    }
    uint64_t be64(size_t o) const {
        return has_range(o, 8) ? uint64_t(be32(o)) << 32 | uint64_t(be32(o + 4)) : 0;
    }
    uint16_t u16(size_t o, bool big_endian) const { return big_endian ? be16(o) : le16(o); }
    uint32_t u32(size_t o, bool big_endian) const { return big_endian ? be32(o) : le32(o); }

    // True when the bytes at offset equal the given ones.
    bool equals(size_t offset, const void* bytes, size_t length) const {
        return has_range(offset, length) && std::memcmp(data_ + offset, bytes, length) == 0;
    }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// Checked arithmetic for offsets and sizes computed from disk data.
template <typename T>
inline bool checked_add(T a, T b, T& out) {
    return !__builtin_add_overflow(a, b, &out);
}
template <typename T>
inline bool checked_mul(T a, T b, T& out) {
    return !__builtin_mul_overflow(a, b, &out);
}
template <typename T>
inline bool checked_sub(T a, T b, T& out) {
    return !__builtin_sub_overflow(a, b, &out);
}

}  // namespace kolvex
