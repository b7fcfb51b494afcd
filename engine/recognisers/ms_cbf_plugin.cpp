// SPDX-License-Identifier: GPL-3.0-or-later
#include "recognisers/ms_cbf_plugin.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/byte_view.h"
#include "recognisers/pre_selection.h"
#include "recognisers/read_window.h"

namespace kolvex {
namespace {

constexpr uint32_t kHeaderSize = 512;
constexpr uint32_t kEntrySize = 128;
constexpr uint32_t kFreeSector = 0xFFFFFFFF;
constexpr uint32_t kLastRegularSector = 0xFFFFFFFA;
constexpr uint32_t kMiniSectorSize = 64;
constexpr uint32_t kHeaderFatSectors = 109;
constexpr uint32_t kApplicationName = 0x12;
constexpr uint16_t kCodePageString = 0x1E;
// Longest run of FAT links followed to find one sector of a small stream.
constexpr uint32_t kMaxChainSteps = 65536;
// Streams below the mini-stream cutoff are at most this long.
constexpr uint32_t kMaxMiniStream = 4096;

// Directory names, UTF-16 with their terminating zero.
constexpr char kWordDocument[] = "W\0o\0r\0d\0D\0o\0c\0u\0m\0e\0n\0t\0\0";
constexpr char kWorkbook[] = "W\0o\0r\0k\0b\0o\0o\0k\0\0";
constexpr char kPictures[] = "P\0i\0c\0t\0u\0r\0e\0s\0\0";
constexpr char kSummaryInformation[] =
    "\x05\0S\0u\0m\0m\0a\0r\0y\0I\0n\0f\0o\0r\0m\0a\0t\0i\0o\0n\0\0";

// Bytes of one stream of the document, read from wherever it is stored.
class StreamSource {
public:
    virtual ~StreamSource() = default;
    virtual bool Read(uint64_t offset, void* buffer, uint32_t n) = 0;
};

class CompoundDocument {
public:
    CompoundDocument(ReadWindow& window, VolumeReader& reader, FatMemo& fat)
        : window_(window), reader_(reader), start_(window.position()), fat_(fat) {}

    // The document's size by its FAT and its extension, or 0.
    uint64_t Parse(const char*& extension);

private:
    class RegularStream;
    class MiniStream;

    bool ReadAt(uint64_t offset, void* buffer, uint32_t n) {
        if (offset > window_.limit() - start_) return false;
        reader_.Seek(int64_t(start_ + offset), 0);
        return window_.read(buffer, n);
    }
    uint64_t SectorOffset(uint32_t sector) const { return (uint64_t(sector) + 1) * sector_size_; }
    bool NextSector(uint32_t sector, uint32_t& next);
    bool FollowChain(uint32_t sector, uint64_t steps, uint32_t& found);
    const char* ApplicationName(StreamSource& stream);
    // Where the last entry in use of the volume's bytes [from, to) lies
    // (entries of 4 bytes from `from`), or UINT64_MAX for none; false when
    // they cannot be read.
    bool LastInUse(uint64_t from, uint64_t to, uint64_t& last);

    ReadWindow& window_;
    VolumeReader& reader_;
    uint64_t start_;
    uint8_t header_[kHeaderSize] = {};
    uint32_t sector_size_ = 512;
    FatMemo& fat_;
};

bool CompoundDocument::LastInUse(uint64_t from, uint64_t to, uint64_t& last) {
    last = UINT64_MAX;
    uint8_t chunk[4096];
    reader_.Seek(int64_t(from), 0);
    for (uint64_t at = from; at < to;) {
        const uint32_t n = uint32_t(std::min<uint64_t>(to - at, sizeof chunk));
        if (!window_.read(chunk, n)) return false;
        const ByteView view(chunk, n);
        for (uint32_t k = 0; k + 4 <= n; k += 4)
            if (view.le32(k) != kFreeSector) last = at + k;
        at += n;
    }
    return true;
}

class CompoundDocument::RegularStream : public StreamSource {
public:
    RegularStream(CompoundDocument& document, uint64_t offset)
        : document_(document), offset_(offset) {}
    bool Read(uint64_t offset, void* buffer, uint32_t n) override {
        uint64_t at = 0;
        return checked_add(offset_, offset, at) && document_.ReadAt(at, buffer, n);
    }

private:
    CompoundDocument& document_;
    uint64_t offset_;
};

// A stream below the cutoff lives in 64-byte sectors of the root entry's
// stream, chained through the mini FAT; it is gathered into memory.
class CompoundDocument::MiniStream : public StreamSource {
public:
    MiniStream(CompoundDocument& document, uint32_t root_start, uint64_t root_size, uint32_t first,
               uint32_t size)
        : bytes_(std::min(size, kMaxMiniStream)) {
        const ByteView header(document.header_, kHeaderSize);
        const uint32_t mini_fat = header.le32(0x3C);
        const uint32_t s = document.sector_size_;
        uint32_t mini = first;
        for (size_t have = 0; have < bytes_.size();) {
            const uint64_t at = uint64_t(mini) * kMiniSectorSize;
            if (mini >= kLastRegularSector || at + kMiniSectorSize > root_size) return;
            uint32_t sector = 0;
            if (!document.FollowChain(root_start, at / s, sector)) return;
            const uint32_t n = uint32_t(std::min<size_t>(kMiniSectorSize, bytes_.size() - have));
            if (!document.ReadAt(document.SectorOffset(sector) + at % s, bytes_.data() + have, n))
                return;
            have += n;
            if (have == bytes_.size()) break;
            const uint64_t link = uint64_t(mini) * 4;
            uint32_t fat_sector = 0;
            uint8_t next[4];
            if (!document.FollowChain(mini_fat, link / s, fat_sector) ||
                !document.ReadAt(document.SectorOffset(fat_sector) + link % s, next, 4))
                return;
            mini = ByteView(next, 4).le32(0);
        }
        complete_ = true;
    }
    bool Read(uint64_t offset, void* buffer, uint32_t n) override {
        const ByteView view(bytes_.data(), bytes_.size());
        if (!complete_ || offset > SIZE_MAX || !view.has_range(size_t(offset), n)) return false;
        std::memcpy(buffer, bytes_.data() + offset, n);
        return true;
    }

private:
    std::vector<uint8_t> bytes_;
    bool complete_ = false;
};

// The FAT sector that holds a sector's link is found through the list of
// FAT sectors in the header.
bool CompoundDocument::NextSector(uint32_t sector, uint32_t& next) {
    const uint32_t per_sector = sector_size_ / 4;
    const uint32_t index = sector / per_sector;
    if (index >= kHeaderFatSectors) return false;
    const uint32_t fat_sector = ByteView(header_, kHeaderSize).le32(0x4C + 4 * index);
    if (fat_sector >= kLastRegularSector) return false;
    uint8_t link[4];
    if (!ReadAt(SectorOffset(fat_sector) + uint64_t(sector % per_sector) * 4, link, 4))
        return false;
    next = ByteView(link, 4).le32(0);
    return true;
}

bool CompoundDocument::FollowChain(uint32_t sector, uint64_t steps, uint32_t& found) {
    if (steps > kMaxChainSteps) return false;
    for (uint64_t i = 0; i < steps; ++i) {
        if (sector >= kLastRegularSector || !NextSector(sector, sector)) return false;
    }
    if (sector >= kLastRegularSector) return false;
    found = sector;
    return true;
}

const char* CompoundDocument::ApplicationName(StreamSource& stream) {
    uint8_t set_header[68];
    if (!stream.Read(0, set_header, sizeof set_header)) return nullptr;
    const uint64_t section = ByteView(set_header, sizeof set_header).le32(44);
    uint8_t section_header[8];
    if (!stream.Read(section, section_header, sizeof section_header)) return nullptr;
    const uint32_t count = ByteView(section_header, 8).le32(4);
    for (uint64_t i = 0; i < count; ++i) {
        uint8_t pair[8];
        if (!stream.Read(section + 8 + i * 8, pair, sizeof pair)) return nullptr;
        const ByteView view(pair, sizeof pair);
        if (view.le32(0) != kApplicationName) continue;
        const uint64_t value = section + view.le32(4);
        uint8_t type[4];
        if (!stream.Read(value, type, sizeof type)) return nullptr;
        if (ByteView(type, 4).le16(0) != kCodePageString) return nullptr;
        char text[33];
        if (!stream.Read(value + 8, text, sizeof text)) return nullptr;
        const std::string_view name(text, strnlen(text, sizeof text));
        if (name.find("Microsoft") == std::string_view::npos) return nullptr;
        const char* chosen = nullptr;
        if (name.find("Word") != std::string_view::npos)
            chosen = "doc";
        else if (name.find("PowerPoint") != std::string_view::npos)
            chosen = "ppt";
        if (name.find("Excel") != std::string_view::npos) chosen = "xls";
        return chosen;
    }
    return nullptr;
}

uint64_t CompoundDocument::Parse(const char*& extension) {
    if (!window_.read(header_, kHeaderSize)) return 0;
    const ByteView header(header_, kHeaderSize);
    const uint16_t major = header.le16(0x1A);
    if (major > 5) return 0;
    sector_size_ = major == 4 ? 4096 : 512;
    const uint64_t limit = window_.limit();

    // Only the first directory sector is looked at, and before the FAT: a
    // header alone may claim a FAT as long as the volume, and reading that
    // again from every cluster that repeats the header costs the square of it.
    const uint64_t directory = SectorOffset(header.le32(0x30));
    if (directory >= limit - start_) return 0;
    const uint64_t directory_end = std::min(directory + sector_size_, limit - start_);
    uint32_t root_start = kLastRegularSector;
    uint64_t root_size = 0;
    for (uint64_t at = directory;;) {
        uint8_t entry[kEntrySize];
        if (!ReadAt(at, entry, kEntrySize)) return 0;
        const ByteView view(entry, kEntrySize);
        if (at == directory) {
            root_start = view.le32(0x74);
            root_size = view.le32(0x78);
        }
        at += kEntrySize;
        if (view.equals(0, kWordDocument, 26))
            extension = "doc";
        else if (view.equals(0, kWorkbook, 18))
            extension = "xls";
        else if (view.equals(0, kPictures, 18))
            extension = "ppt";
        else if (view.equals(0, kSummaryInformation, 40)) {
            const uint32_t first = view.le32(0x74);
            const uint32_t length = view.le32(0x78);
            const char* chosen = nullptr;
            if (length < header.le32(0x38)) {
                MiniStream stream(*this, root_start, root_size, first, length);
                chosen = ApplicationName(stream);
            } else {
                RegularStream stream(*this, SectorOffset(first));
                chosen = ApplicationName(stream);
            }
            if (!chosen) return 0;
            extension = chosen;
        } else {
            if (at >= directory_end) return 0;
            continue;
        }
        break;
    }

    // The FAT is taken as consecutive sectors from its first one; every entry
    // must lie inside the window, so a FAT that claims more than the volume
    // holds is refused before anything is read.
    const uint64_t entries = uint64_t(header.le32(0x2C)) * sector_size_ / 4;
    const uint64_t fat_start = SectorOffset(header.le32(0x4C));
    if (fat_start > limit - start_ || entries > (limit - start_ - fat_start) / 4) return 0;
    const uint64_t from = start_ + fat_start, to = from + entries * 4;
    uint64_t in_use = UINT64_MAX;
    if (from >= fat_.from && from <= fat_.to && (from - fat_.from) % 4 == 0 && to >= fat_.to) {
        // Only the bytes past the last claim are read.
        uint64_t later = UINT64_MAX;
        if (!LastInUse(fat_.to, to, later)) return 0;
        if (later != UINT64_MAX) fat_.last = later;
        fat_.to = to;
        if (fat_.last != UINT64_MAX && fat_.last >= from) in_use = fat_.last;
    } else {
        if (!LastInUse(from, to, in_use)) return 0;
        fat_ = FatMemo{from, to, in_use};
    }
    const uint64_t last = in_use == UINT64_MAX ? 0 : (in_use - from) / 4;
    const uint64_t size = (last + 2) * sector_size_;
    return size > limit - start_ ? 0 : size;
}

// The entries of the file-type table that lead to a parse.
const PreSelection& Candidates() {
    static const PreSelection candidates(kind::kCompoundDocument);
    return candidates;
}

}  // namespace

MsCbfPlugin::MsCbfPlugin(ScanCallback callback, intptr_t user)
    : Plugin(callback, user, kind::kCompoundDocument, Candidates().first_bytes()) {}

// The size of a compound document at the cluster by its FAT, named by its
// contents; nothing when none parses.
bool MsCbfPlugin::RecognizeCandidate(const ClusterContext& context, RecogniseResult& result) {
    uint64_t size = 0;
    const char* extension = nullptr;
    Candidates().Walk(context.bytes.data(), context.bytes.size(), [&](size_t) {
        ReadWindow window(context);
        CompoundDocument document(window, context.reader, fat_);
        const char* found = nullptr;
        size = document.Parse(found);
        if (size != 0) extension = found;
        return true;
    });
    return Report(context, result, size, extension);
}

}  // namespace kolvex
