// SPDX-License-Identifier: GPL-3.0-or-later
// MBR (primary, extended and logical) and GPT partition tables of a whole
// disk or disk image. Every number comes from the disk and is checked
// against the disk's size before it is used. It sits with the file handles
// because opening "DISK/pN" stands in for the kernel's partition nodes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_handle.h"

namespace kolvex {

struct PartitionEntry {
    // 1 to 4 for MBR primaries, 5 up for logicals (in chain order), the slot
    // number for GPT: the numbers Linux gives the partition nodes.
    uint32_t number = 0;
    uint64_t offset = 0;  // bytes from the disk's start
    uint64_t length = 0;  // bytes, clipped to the disk's end
    uint8_t mbr_type = 0;  // 0 on GPT
    bool gpt = false;
    // The table claimed more than the disk holds (a cut-short image).
    bool clipped = false;
};

enum class PartitionScheme { None, Mbr, Gpt };

struct PartitionTable {
    PartitionScheme scheme = PartitionScheme::None;
    std::vector<PartitionEntry> entries;
};

// Logical partitions followed at most; a longer (or looping) chain ends here.
constexpr uint32_t kMaxLogicalPartitions = 128;
// GPT entries read at most (the usual table has 128).
constexpr uint32_t kMaxGptEntries = 1024;

// Reads the table of the disk seen through handle. Entries that start past
// the disk's end, have no length, overlap an earlier entry or are extended
// containers are left out. Scheme None when sector 0 holds no table.
PartitionTable ReadPartitionTable(const FileHandle& disk);

// The same over a disk of disk_bytes with the given logical sector size.
PartitionTable ReadPartitionTable(const FileHandle& disk, uint64_t disk_bytes,
                                  uint32_t sector_size);

uint32_t Crc32(const uint8_t* data, size_t length);

}  // namespace kolvex
