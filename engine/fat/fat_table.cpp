// SPDX-License-Identifier: GPL-3.0-or-later
#include "fat/fat_table.h"

#include <algorithm>

namespace kolvex {

FatTable::FatTable(const FatGeometry* geometry, ByteView bytes)
    : geometry_(geometry), bytes_(bytes.size()), memory_(bytes) {}

FatTable::FatTable(const FileHandle* handle, const FatGeometry* geometry, uint64_t at,
                   uint64_t bytes)
    : handle_(handle),
      geometry_(geometry),
      at_(at),
      bytes_(handle ? bytes : 0),
      cache_(std::make_shared<Cache>()) {}

void FatTable::Load(Slot& slot, uint64_t page) const {
    if (!slot.bytes) slot.bytes = std::make_unique<uint8_t[]>(kPageBytes);
    slot.page = page;
    slot.valid = 0;
    const uint64_t start = page * kPageBytes;
    const size_t want = size_t(std::min<uint64_t>(kPageBytes, bytes_ - start));
    const int64_t got = handle_->ReadAt(at_ + start, slot.bytes.get(), want);
    // A short read keeps what came; the entries past it read as chain ends.
    if (got > 0) slot.valid = uint32_t(got);
}

uint32_t FatTable::Entry12(uint32_t c) const {
    const uint64_t at = uint64_t(c) + c / 2;
    if (at > bytes_ || bytes_ - at < 2) return kEndOfChain;
    // Twelve-bit entries can straddle a page: the two bytes are read apart.
    const uint8_t* lo = Bytes(at, 1);
    const uint8_t* hi = Bytes(at + 1, 1);
    if (!lo || !hi) return kEndOfChain;
    const uint16_t v = uint16_t(*lo | *hi << 8);
    return (c & 1) ? uint32_t(v >> 4) : uint32_t(v & 0x0FFF);
}

}  // namespace kolvex
