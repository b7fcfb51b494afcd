// SPDX-License-Identifier: GPL-3.0-or-later
// Small FAT volumes built byte by byte, for cases no formatting tool makes.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace kolvex::test {

// Builds a 32-byte short directory entry. The name is space-padded or truncated to 11 bytes, the
// attribute goes at 0x0B, the cluster is split into a high word at 0x14 and a low word at 0x1A,
// and the size is written little-endian at 0x1C. Time and date fields stay zero.
inline std::vector<uint8_t> DirEntry(const std::string& name11, uint8_t attributes,
                                     uint32_t cluster, uint32_t size) {
    std::vector<uint8_t> e(32, 0);
    for (size_t i = 0; i < 11; ++i) e[i] = i < name11.size() ? uint8_t(name11[i]) : ' ';
    e[0x0B] = attributes;
    e[0x14] = uint8_t(cluster >> 16);
    e[0x15] = uint8_t(cluster >> 24);
    e[0x1A] = uint8_t(cluster);
    e[0x1B] = uint8_t(cluster >> 8);
    for (int i = 0; i < 4; ++i) e[0x1C + i] = uint8_t(size >> (8 * i));
    return e;
}

// The checksum a long-name fragment keeps of the short name it belongs to.
inline uint8_t ShortNameChecksum(const std::string& name11) {
    // Before adding each of the 11 name bytes, the sum is rotated right by one bit. The name is
    // padded with spaces just as DirEntry pads it, so both see the same 11 bytes.
    uint8_t sum = 0;
    for (size_t i = 0; i < 11; ++i)
        sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + uint8_t(i < name11.size() ? name11[i] : ' '));
    return sum;
}

// Long-name fragments for name, in on-disk order (last fragment first).
inline std::vector<std::vector<uint8_t>> LongNameEntries(const std::u16string& name,
                                                         bool deleted = false,
                                                         uint8_t checksum = 0) {
    std::u16string padded = name;
    // The fragment count is the name length divided by 13, rounded up. A 14-character name gives 2
    // fragments: 14 characters, one 0 terminator, then 11 0xFFFF fillers. A length that is a
    // multiple of 13 gets no terminator, and an empty name gives no entries.
    const size_t count = (name.size() + 12) / 13;
    if (padded.size() < count * 13) {
        padded += u'\0';
        while (padded.size() < count * 13) padded += char16_t(0xFFFF);
    }
    std::vector<std::vector<uint8_t>> out;
    // k counts down, so the fragment with the highest sequence number comes out first and alone
    // carries the 0x40 last-fragment flag. A deleted fragment has its sequence byte replaced by
    // 0xE5.
    for (size_t k = count; k-- > 0;) {
        std::vector<uint8_t> e(32, 0);
        e[0] = deleted ? 0xE5 : uint8_t((k + 1) | (k + 1 == count ? 0x40 : 0));
        e[0x0B] = 0x0F;
        // The checksum defaults to 0, so fragments tie to a short name only when the caller passes
        // ShortNameChecksum of that name.
        e[0x0D] = checksum;
        // These are the byte offsets of the 13 UTF-16 units: 5 from byte 1, 6 from byte 14 and 2
        // from byte 28. They skip the attribute at 0x0B and the checksum at 0x0D.
        const size_t offsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
        for (size_t i = 0; i < 13; ++i) {
            const char16_t c = padded[k * 13 + i];
            e[offsets[i]] = uint8_t(c);
            e[offsets[i] + 1] = uint8_t(c >> 8);
        }
        out.push_back(e);
    }
    return out;
}

class FatImage {
public:
    // FAT16 (or 12) with a fixed root region, or FAT32 when fat_type is 32.
    FatImage(int fat_type, uint32_t total_sectors, uint8_t sectors_per_cluster = 1,
             uint16_t root_entries = 512, uint32_t sectors_per_fat = 0)
        : type_(fat_type), spc_(sectors_per_cluster), total_(total_sectors) {
        // FAT32 gets 32 reserved sectors and no fixed root region. FAT12 and FAT16 get one
        // reserved sector.
        reserved_ = fat_type == 32 ? 32 : 1;
        root_entries_ = fat_type == 32 ? 0 : root_entries;
        if (sectors_per_fat == 0) {
            // When no FAT size is given, every sector is counted as data, plus the 2 reserved
            // entries. For example, FAT16 with 8192 sectors and 1 sector per cluster gives 8194
            // entries, 16388 bytes, so 33 sectors per FAT.
            const uint64_t clusters = total_sectors / spc_ + 2;
            const uint64_t bytes = fat_type == 32 ? clusters * 4 : fat_type == 16 ? clusters * 2 : clusters * 3 / 2 + 1;
            sectors_per_fat = uint32_t((bytes + 511) / 512);
        }
        spf_ = sectors_per_fat;
        image_.assign(size_t(total_sectors) * 512, 0);
        uint8_t* s = image_.data();
        s[0] = 0xEB; s[1] = 0x3C; s[2] = 0x90;
        put16(0x0B, 512);
        s[0x0D] = spc_;
        put16(0x0E, reserved_);
        s[0x10] = 2;
        put16(0x11, root_entries_);
        // The 16-bit total at 0x13 is used only for FAT12/16 volumes below 65536 sectors; any
        // other volume gets the 32-bit total at 0x20.
        if (total_sectors < 65536 && fat_type != 32) put16(0x13, uint16_t(total_sectors));
        else put32(0x20, total_sectors);
        if (fat_type == 32) {
            put32(0x24, spf_);
            put32(0x2C, 2);
            std::memcpy(s + 0x52, "FAT32   ", 8);
        } else {
            put16(0x16, uint16_t(spf_));
            std::memcpy(s + 0x36, fat_type == 16 ? "FAT16   " : "FAT12   ", 8);
        }
        s[510] = 0x55; s[511] = 0xAA;
        // FAT entries 0 and 1 are reserved. On FAT12, SetFat keeps only the low 12 bits of these
        // values.
        SetFat(0, fat_type == 32 ? 0x0FFFFFF8 : 0xFFF8);
        SetFat(1, fat_type == 32 ? 0x0FFFFFFF : 0xFFFF);
        // On FAT32 the root directory is cluster 2, so file data should start at cluster 3.
        if (fat_type == 32) SetFat(2, 0x0FFFFFFF);  // root directory
    }

    uint32_t cluster_bytes() const { return 512u * spc_; }
    uint64_t data_start() const {
        // Data starts after the reserved sectors, both FAT copies and the fixed root region. With
        // the FAT16 defaults and 33-sector FATs, that is 67×512 + 512×32 = 50688 bytes.
        return 512ull * (reserved_ + 2ull * spf_) + uint64_t(root_entries_) * 32;
    }
    uint64_t ClusterOffset(uint32_t c) const { return data_start() + uint64_t(c - 2) * cluster_bytes(); }
    uint64_t RootOffset() const { return type_ == 32 ? ClusterOffset(2) : 512ull * (reserved_ + 2ull * spf_); }

    // Writes the same value into both FAT copies. A FAT12 entry is 1.5 bytes wide and starts at
    // byte c + c/2. An odd c fills the upper 12 bits of that 16-bit word, an even c the lower 12.
    // For example, c=3 writes bits 4–15 of the word at byte 4.
    void SetFat(uint32_t c, uint32_t v) {
        for (int copy = 0; copy < 2; ++copy) {
            const uint64_t fat = 512ull * (reserved_ + uint64_t(copy) * spf_);
            if (type_ == 32) put32(fat + 4ull * c, v);
            else if (type_ == 16) put16(fat + 2ull * c, uint16_t(v));
            else {
                const uint64_t at = fat + c + c / 2;
                uint16_t old = uint16_t(image_[at] | image_[at + 1] << 8);
                old = (c & 1) ? uint16_t((old & 0x000F) | (v & 0xFFF) << 4)
                              : uint16_t((old & 0xF000) | (v & 0xFFF));
                put16(at, old);
            }
        }
    }
    void Chain(uint32_t first, uint32_t count) {
        // Links clusters first to first+count−1 in order. The last one gets 0x0FFFFFFF, which
        // SetFat cuts to 0xFFFF on FAT16 and 0xFFF on FAT12. A count of 0 writes nothing.
        for (uint32_t i = 0; i < count; ++i)
            SetFat(first + i, i + 1 == count ? 0x0FFFFFFF : first + i + 1);
    }
    void Write(uint64_t offset, const std::vector<uint8_t>& bytes) {
        std::memcpy(image_.data() + offset, bytes.data(), bytes.size());
    }
    void WriteCluster(uint32_t c, const std::vector<uint8_t>& bytes, uint32_t at = 0) {
        Write(ClusterOffset(c) + at, bytes);
    }
    // Appends directory entries to the root region (or root cluster).
    void AddRoot(const std::vector<uint8_t>& entry) {
        // root_used_ gives each call the next 32-byte slot after the previous one, counting from
        // RootOffset.
        Write(RootOffset() + 32ull * root_used_++, entry);
    }
    void AddRoot(const std::vector<std::vector<uint8_t>>& entries) {
        for (const auto& e : entries) AddRoot(e);
    }
    std::vector<uint8_t>& bytes() { return image_; }

    std::string Save(const std::string& name) const {
        const char* dir = std::getenv("TMPDIR");
        // The process id in the name keeps concurrent test processes from overwriting each other's
        // images. Save does not delete the file.
        std::string path = std::string(dir ? dir : "/tmp") + "/kolvex-" + std::to_string(::getpid()) + "-" + name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(image_.data()), std::streamsize(image_.size()));
        return path;
    }

private:
    void put16(uint64_t o, uint16_t v) { image_[o] = uint8_t(v); image_[o + 1] = uint8_t(v >> 8); }
    void put32(uint64_t o, uint32_t v) { put16(o, uint16_t(v)); put16(o + 2, uint16_t(v >> 16)); }

    int type_;
    uint8_t spc_;
    uint32_t total_;
    uint16_t reserved_;
    uint16_t root_entries_;
    uint32_t spf_;
    uint32_t root_used_ = 0;
    std::vector<uint8_t> image_;
};

}  // namespace kolvex::test
