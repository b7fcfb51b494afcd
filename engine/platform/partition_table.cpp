// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/partition_table.h"

#include <algorithm>
#include <array>
#include <set>

#include "kolvex.h"
#include "platform/byte_view.h"
#include "platform/last_error.h"

namespace kolvex {

namespace {

// Byte offset of the four 16-byte entries in an MBR or EBR sector: type at +4, start sector at +8,
// sector count at +12.
constexpr uint32_t kMbrEntries = 0x1BE;

bool IsExtendedType(uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

// A disk seen as sectors of one size; the same handle is tried under several sizes when looking
// for a GPT.
struct Disk {
    const FileHandle& handle;
    uint64_t bytes;
    uint32_t sector;

    bool ReadSector(uint64_t lba, std::vector<uint8_t>& out, uint32_t count = 1) const {
        uint64_t at = 0, length = uint64_t(sector) * count;
        // Checking at >= bytes first keeps bytes - at from wrapping; a read past the end, or a
        // short read, gives false.
        if (!checked_mul<uint64_t>(lba, sector, at) || at >= bytes || length > bytes - at)
            return false;
        out.assign(size_t(length), 0);
        return handle.ReadAt(at, out.data(), out.size()) == int64_t(out.size());
    }
};

// Adds an entry of start/count sectors, clipped to the disk; false when it
// cannot be used at all.
bool AddEntry(const Disk& disk, PartitionTable& table, uint32_t number, uint64_t start_lba,
              uint64_t sectors, uint8_t type, bool gpt) {
    uint64_t offset = 0, length = 0;
    // An entry with no sectors, or whose start overflows or lies at or past the disk's end, is
    // dropped. Example: on a 1000-sector disk, start 900 and count 200 keep 100 sectors and set
    // clipped.
    if (sectors == 0 || !checked_mul<uint64_t>(start_lba, disk.sector, offset) ||
        offset >= disk.bytes)
        return false;
    bool clipped = false;
    if (!checked_mul<uint64_t>(sectors, disk.sector, length) || length > disk.bytes - offset) {
        length = disk.bytes - offset;
        clipped = true;
    }
    for (const PartitionEntry& e : table.entries) {
        // Half-open ranges: any overlap with an entry already added drops the new one, so the
        // entry listed first wins.
        if (offset < e.offset + e.length && e.offset < offset + length) return false;
    }
    PartitionEntry entry;
    entry.number = number;
    entry.offset = offset;
    entry.length = length;
    entry.mbr_type = type;
    entry.gpt = gpt;
    entry.clipped = clipped;
    table.entries.push_back(entry);
    return true;
}

bool ValidMbr(ByteView s) {
    if (s.le16(510) != 0xAA55) return false;
    bool any = false;
    for (uint32_t i = 0; i < 4; ++i) {
        const size_t e = kMbrEntries + i * 16;
        const uint8_t status = s.u8(e);
        // Only these two status values pass, and a used entry needs a non-zero start and count; a
        // sector with the signature but four empty entries is no table.
        if (status != 0x00 && status != 0x80) return false;
        const uint8_t type = s.u8(e + 4);
        if (type == 0) continue;
        if (s.le32(e + 8) == 0 || s.le32(e + 12) == 0) return false;
        any = true;
    }
    return any;
}

bool ReadGptAt(const Disk& disk, uint64_t header_lba, PartitionTable& table) {
    std::vector<uint8_t> header;
    if (!disk.ReadSector(header_lba, header)) return false;
    ByteView h(header.data(), header.size());
    static const char kMagic[] = "EFI PART";
    if (!h.equals(0, kMagic, 8)) return false;
    const uint32_t header_size = h.le32(12);
    // The header must cover the fields read below, up to byte 92, and fit in the sector read.
    if (header_size < 92 || header_size > header.size()) return false;
    std::vector<uint8_t> copy(header.begin(), header.begin() + header_size);
    // The stored checksum covers the header with its own field zeroed, so that field is zeroed in
    // a copy before checking.
    std::fill(copy.begin() + 16, copy.begin() + 20, uint8_t(0));
    if (Crc32(copy.data(), copy.size()) != h.le32(16)) return false;
    // The header must name the sector it was read from, which also rejects a header found under
    // the wrong sector-size guess.
    if (h.le64(24) != header_lba) return false;

    const uint64_t entries_lba = h.le64(72);
    const uint32_t count = h.le32(80);
    const uint32_t entry_size = h.le32(84);
    if (count == 0 || count > kMaxGptEntries || entry_size < 128 || entry_size > 4096 ||
        entry_size % 8 != 0)
        return false;
    const uint64_t table_bytes = uint64_t(count) * entry_size;
    // Rounded up to whole sectors: 128 entries of 128 bytes are 16384 bytes, 32 sectors of 512 or
    // 4 of 4096.
    const uint32_t table_sectors = uint32_t((table_bytes + disk.sector - 1) / disk.sector);
    std::vector<uint8_t> entries;
    if (!disk.ReadSector(entries_lba, entries, table_sectors)) return false;
    // The checksum covers the entries only, not the padding at the end of the last sector.
    if (Crc32(entries.data(), size_t(table_bytes)) != h.le32(88)) return false;

    ByteView all(entries.data(), entries.size());
    const uint64_t first_usable = h.le64(40), last_usable = h.le64(48);
    for (uint32_t i = 0; i < count; ++i) {
        ByteView e = all.sub(size_t(i) * entry_size, entry_size);
        if (e.le64(0) == 0 && e.le64(8) == 0) continue;  // unused slot
        const uint64_t first = e.le64(32), last = e.le64(40);
        // Backward or out-of-range slots are skipped; a last_usable of 0 turns off the upper
        // check.
        if (last < first || first < first_usable || (last_usable && last > last_usable)) continue;
        // Numbered by slot, so unused slots leave gaps; entries AddEntry refuses are left out
        // silently.
        AddEntry(disk, table, i + 1, first, last - first + 1, 0, true);
    }
    return true;
}

void ReadLogicals(const Disk& disk, uint64_t extended_lba, PartitionTable& table) {
    std::set<uint64_t> seen;
    uint64_t ebr = extended_lba;
    uint32_t number = 5;
    std::vector<uint8_t> sector;
    for (uint32_t n = 0; n < kMaxLogicalPartitions; ++n) {
        // A sector met twice ends the walk, as does the count limit, so a looping chain stops.
        if (!seen.insert(ebr).second || !disk.ReadSector(ebr, sector)) return;
        ByteView s(sector.data(), sector.size());
        if (s.le16(510) != 0xAA55) return;
        const size_t first = kMbrEntries, second = kMbrEntries + 16;
        const uint8_t type = s.u8(first + 4);
        if (type != 0 && !IsExtendedType(type)) {
            uint64_t start = 0;
            // A data entry's start counts from this EBR, unlike the link below; numbers advance
            // only for such entries, even when AddEntry refuses one.
            if (checked_add<uint64_t>(ebr, s.le32(first + 8), start))
                AddEntry(disk, table, number, start, s.le32(first + 12), type, false);
            ++number;
        }
        // The chain ends at a second entry that is not a link or whose offset is 0.
        if (!IsExtendedType(s.u8(second + 4)) || s.le32(second + 8) == 0) return;
        // Links in an extended chain count from the extended partition's start.
        if (!checked_add<uint64_t>(extended_lba, s.le32(second + 8), ebr)) return;
    }
}

}  // namespace

uint32_t Crc32(const uint8_t* data, size_t length) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            // The table is built once, on first call; each entry is its byte put through eight
            // shift-and-xor steps.
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    // Inverted at start and end: for length 0 the result is 0xFFFFFFFF ^ 0xFFFFFFFF = 0.
    return crc ^ 0xFFFFFFFFu;
}

// Rereads the whole table on every call; with no such number, or no readable table, the code
// becomes FILE_NOT_FOUND and the handle is empty.
FileHandle FileHandle::OpenPartitionOf(const FileHandle& disk, uint32_t number) {
    for (const PartitionEntry& entry : ReadPartitionTable(disk).entries) {
        if (entry.number == number) return disk.Window(entry.offset, entry.length);
    }
    SetLastError(KOLVEX_ERROR_FILE_NOT_FOUND);
    return FileHandle();
}

PartitionTable ReadPartitionTable(const FileHandle& handle) {
    uint64_t bytes = 0;
    uint32_t sector = 512;
    if (!handle.QueryGeometry(bytes, sector)) return {};
    return ReadPartitionTable(handle, bytes, sector);
}

PartitionTable ReadPartitionTable(const FileHandle& handle, uint64_t disk_bytes,
                                  uint32_t sector_size) {
    PartitionTable table;
    // Power of two from 512 to 4096: 1536 & 1535 is 1024, so 1536 is refused and the scheme stays
    // None.
    if (sector_size < 512 || sector_size > 4096 || (sector_size & (sector_size - 1))) return table;
    Disk disk{handle, disk_bytes, sector_size};
    std::vector<uint8_t> mbr;
    if (!disk.ReadSector(0, mbr)) return table;
    ByteView s(mbr.data(), mbr.size());
    if (!ValidMbr(s)) return table;

    bool protective = false;
    // Any protective entry sends the disk down the GPT path, and its other MBR entries are
    // ignored.
    for (uint32_t i = 0; i < 4; ++i) protective |= s.u8(kMbrEntries + i * 16 + 4) == 0xEE;
    if (protective) {
        // An image of a 4K-sector disk keeps its GPT at byte 4096, not 512.
        for (uint32_t size : {sector_size, 512u, 4096u}) {
            // The reported size first, then 512 and 4096; under each, the primary header at LBA 1
            // before the backup at the last LBA.
            Disk try_disk{handle, disk_bytes, size};
            // For a 1 MiB image at 512 bytes a sector, last is 2047.
            const uint64_t last = disk_bytes / size - 1;
            if (ReadGptAt(try_disk, 1, table) || ReadGptAt(try_disk, last, table)) {
                table.scheme = PartitionScheme::Gpt;
                return table;
            }
        }
        // A protective MBR without a valid GPT gives scheme None and no entries.
        return table;
    }

    table.scheme = PartitionScheme::Mbr;
    uint64_t extended = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        const size_t e = kMbrEntries + i * 16;
        const uint8_t type = s.u8(e + 4);
        if (type == 0) continue;
        if (IsExtendedType(type)) {
            if (extended == 0) extended = s.le32(e + 8);
            continue;
        }
        // Primaries keep their slot number 1 to 4 even when earlier slots are empty.
        AddEntry(disk, table, i + 1, s.le32(e + 8), s.le32(e + 12), type, false);
    }
    if (extended != 0) ReadLogicals(disk, extended, table);
    return table;
}

}  // namespace kolvex
