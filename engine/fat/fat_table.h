// SPDX-License-Identifier: GPL-3.0-or-later
// The first FAT of a volume, read on demand through a small direct-mapped
// cache of its pages: memory stays a few MiB whatever the volume's size
// (a 250 GB FAT32 partition with 4 KiB clusters has a 244 MB FAT). Walks
// in cluster order read each page once, in large reads.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "fat/geometry.h"
#include "platform/byte_view.h"
#include "platform/file_handle.h"

namespace kolvex {

class FatTable {
public:
    static constexpr uint32_t kPageBytes = 256 * 1024;
    static constexpr uint32_t kSlots = 16;  // 4 MiB at most

    FatTable() = default;
    // A FAT held in memory by the caller (tests and fuzzers).
    FatTable(const FatGeometry* geometry, ByteView bytes);
    // The bytes of the volume's first FAT at offset `at` of handle.
    FatTable(const FileHandle* handle, const FatGeometry* geometry, uint64_t at, uint64_t bytes);

    bool empty() const { return bytes_ == 0; }
    uint64_t size() const { return bytes_; }

    // The entry of cluster c; end of chain when it lies outside the table
    // or its page cannot be read.
    uint32_t Entry(uint32_t c) const {
        switch (geometry_ ? geometry_->fat_type : 0) {
        case 16: {
            const uint8_t* p = Bytes(uint64_t(c) * 2, 2);
            return p ? uint32_t(p[0] | p[1] << 8) : kEndOfChain;
        }
        case 32: {
            const uint8_t* p = Bytes(uint64_t(c) * 4, 4);
            return p ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                           uint32_t(p[3]) << 24
                     : kEndOfChain;
        }
        case 12: return Entry12(c);
        default: return kEndOfChain;
        }
    }

    // Whether the page holding byte 0 could be read: the open's check.
    bool FirstPageReadable() const { return bytes_ != 0 && Bytes(0, 1) != nullptr; }

private:
    struct Slot {
        uint64_t page = UINT64_MAX;
        uint32_t valid = 0;  // bytes read into it
        std::unique_ptr<uint8_t[]> bytes;
    };
    struct Cache {
        Slot slots[kSlots];
    };

    // length bytes at offset `at` of the table (never across a page), or
    // null when they lie outside it or could not be read.
    const uint8_t* Bytes(uint64_t at, uint32_t length) const {
        if (at > bytes_ || length > bytes_ - at) return nullptr;
        if (!memory_.empty()) return memory_.data() + at;
        const uint64_t page = at / kPageBytes;
        Slot& slot = cache_->slots[page % kSlots];
        if (slot.page != page) Load(slot, page);
        const uint64_t inside = at % kPageBytes;
        return inside + length <= slot.valid ? slot.bytes.get() + inside : nullptr;
    }
    void Load(Slot& slot, uint64_t page) const;
    uint32_t Entry12(uint32_t c) const;

    const FileHandle* handle_ = nullptr;
    const FatGeometry* geometry_ = nullptr;
    uint64_t at_ = 0;
    uint64_t bytes_ = 0;
    ByteView memory_;
    std::shared_ptr<Cache> cache_;
};

}  // namespace kolvex
