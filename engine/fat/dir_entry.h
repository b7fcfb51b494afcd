// SPDX-License-Identifier: GPL-3.0-or-later
// One 32-byte FAT directory entry, read field by field from its bytes.
#pragma once

#include <cstdint>

#include "platform/byte_view.h"

namespace kolvex {

// Attribute bits of byte 0x0B.
constexpr uint8_t kFatAttrReadOnly = 0x01;
constexpr uint8_t kFatAttrHidden = 0x02;
constexpr uint8_t kFatAttrSystem = 0x04;
constexpr uint8_t kFatAttrVolumeLabel = 0x08;
constexpr uint8_t kFatAttrDirectory = 0x10;
constexpr uint8_t kFatAttrArchive = 0x20;
// All four low bits together mark a long-name fragment.
constexpr uint8_t kFatAttrLongName = 0x0F;
// Bits no short entry carries; a deleted directory stops at them.
constexpr uint8_t kFatAttrReservedBits = 0xC0;

// First name byte of a slot freed by a deletion, and of the end of a directory.
constexpr uint8_t kFatDeletedSlot = 0xE5;
constexpr uint8_t kFatEndOfDirectory = 0x00;

// Byte 0x0C: which parts of a short name without a long name were lower
// case when written (the 8.3 bytes on disk are always upper case).
constexpr uint8_t kFatLowerCaseBase = 0x08;
constexpr uint8_t kFatLowerCaseExtension = 0x10;

constexpr size_t kFatDirEntrySize = 32;

class FatDirEntry {
public:
    static constexpr size_t kName = 0x00;       // 8 bytes, space padded
    static constexpr size_t kNameLength = 8;
    static constexpr size_t kExtension = 0x08;  // 3 bytes, space padded
    static constexpr size_t kExtensionLength = 3;
    static constexpr size_t kAttributes = 0x0B;
    static constexpr size_t kCaseFlags = 0x0C;
    static constexpr size_t kClusterHigh = 0x14;
    static constexpr size_t kWriteTime = 0x16;
    static constexpr size_t kWriteDate = 0x18;
    static constexpr size_t kClusterLow = 0x1A;
    static constexpr size_t kSize = 0x1C;
    // The three runs of UTF-16 characters of a long-name fragment.
    static constexpr size_t kLongNamePart1 = 0x01;  // 5 characters
    static constexpr size_t kLongNamePart2 = 0x0E;  // 6 characters
    static constexpr size_t kLongNamePart3 = 0x1C;  // 2 characters

    explicit FatDirEntry(const uint8_t* bytes) : e_(bytes, kFatDirEntrySize) {}

    const uint8_t* bytes() const { return e_.data(); }
    uint8_t first_byte() const { return e_.u8(kName); }
    const uint8_t* name() const { return e_.data() + kName; }
    const uint8_t* extension() const { return e_.data() + kExtension; }
    uint8_t attributes() const { return e_.u8(kAttributes); }
    uint8_t case_flags() const { return e_.u8(kCaseFlags); }
    uint32_t first_cluster() const {
        return uint32_t(e_.le16(kClusterHigh)) << 16 | e_.le16(kClusterLow);
    }
    uint32_t size() const { return e_.le32(kSize); }
    uint16_t write_time() const { return e_.le16(kWriteTime); }
    uint16_t write_date() const { return e_.le16(kWriteDate); }
    char16_t long_name_char(size_t offset) const { return char16_t(e_.le16(offset)); }

    bool is_end() const { return first_byte() == kFatEndOfDirectory; }
    bool is_deleted() const { return first_byte() == kFatDeletedSlot; }
    bool is_directory() const { return (attributes() & kFatAttrDirectory) != 0; }
    // A fragment's size field holds name characters, never zero in practice.
    bool is_long_name() const { return attributes() == kFatAttrLongName && size() != 0; }

private:
    ByteView e_;
};

}  // namespace kolvex
