// SPDX-License-Identifier: GPL-3.0-or-later
#include "ntfs/ntfs_drive.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "ntfs/compressed_data.h"
#include "ntfs/mft_record_reader.h"
#include "platform/last_error.h"

namespace kolvex {
namespace {

constexpr size_t kBootSectorSize = 512;

// When the system reports no error code, kNtfsReadFault stands in, so a failed read is never
// answered with 0, which means success.
uint32_t SystemError() {
    const uint32_t e = GetLastError();
    return e ? e : kNtfsReadFault;
}

bool IsPowerOfTwo(uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

}  // namespace

// 512-byte sectors and 8 sectors per cluster give 4096. The byte 0xF4 gives exponent 12, so 4096
// sectors, which with 512-byte sectors is 2 MiB before the kMaxClusterSize check. The byte 0x80
// itself is taken as 128 sectors, and 0 fails the power-of-two test.
uint64_t CNTFSDrive::ClusterSize(uint16_t bytes_per_sector, uint8_t sectors_per_cluster) {
    if (!IsPowerOfTwo(bytes_per_sector) || bytes_per_sector < 128 || bytes_per_sector > 4096) return 0;
    // Above 0x80 the byte is a negative exponent: 2^(256 - n) sectors, the
    // form clusters of 128 KiB and more need.
    uint64_t sectors = sectors_per_cluster;
    if (sectors_per_cluster > 0x80) {
        const unsigned exponent = 256u - sectors_per_cluster;
        if (exponent > 31) return 0;
        sectors = uint64_t(1) << exponent;
    }
    if (!IsPowerOfTwo(sectors)) return 0;
    const uint64_t bytes = sectors * bytes_per_sector;
    return bytes <= kMaxClusterSize ? bytes : 0;
}

// A new handle drops the opened state; OpenDrive must run again before records can be read.
void CNTFSDrive::SetHandle(const FileHandle* handle) {
    handle_ = handle;
    opened_ = false;
}

void CNTFSDrive::SetStart(uint32_t start_sector, uint32_t sector_size) {
    start_sector_ = start_sector;
    // sector_size_ is also the sector size used when fix-ups are applied to records.
    sector_size_ = sector_size;
}

uint32_t CNTFSDrive::OpenDrive() {
    if (!handle_) return kNtfsInvalidAccess;
    uint8_t boot[kBootSectorSize] = {};
    const int64_t got = handle_->ReadAt(volume_start(), boot, sizeof boot);
    if (got < 0) return SystemError();
    // The view covers only the bytes actually read; the "NTFS" signature is at offset 3.
    const ByteView view(boot, size_t(got));
    if (!view.equals(0x03, "NTFS", 4)) return kNtfsInvalidDrive;

    uint64_t volume_bytes = 0;
    uint32_t ignored_sector = 0;
    // When the device's geometry cannot be queried, the volume size is taken as UINT64_MAX, so the
    // size checks below and elsewhere reject nothing.
    volume_size_ = handle_->QueryGeometry(volume_bytes, ignored_sector) ? volume_bytes : UINT64_MAX;

    const uint64_t cluster_size = ClusterSize(view.le16(0x0B), view.u8(0x0D));
    if (cluster_size == 0) return kNtfsInvalidParameter;
    cluster_size_ = uint32_t(cluster_size);
    // Negative: the record is 2^-value bytes. Positive: that many clusters.
    const int8_t per_record = int8_t(view.u8(0x40));
    uint64_t record_size = 0;
    if (per_record <= 0) {
        const int exponent = -int(per_record);
        if (exponent < 32) record_size = uint64_t(1) << exponent;
    } else {
        record_size = uint64_t(uint8_t(per_record)) * cluster_size_;
    }
    if (!IsPowerOfTwo(record_size) || record_size > kMaxRecordSize || record_size > volume_size_) {
        return kNtfsInvalidParameter;
    }
    record_size_ = uint32_t(record_size);
    // The old MFT map is cleared first, so after a failed load mft_size_ is 0 and ReadRecords
    // answers kNtfsNoMoreFiles.
    record_buffer_.assign(record_size_, 0);
    mft_extents_.clear();
    mft_size_ = 0;

    // LoadMft requires opened_, so it is set first and taken back when loading fails.
    opened_ = true;
    const uint32_t error = LoadMft(view.le64(0x30));
    if (error) {
        opened_ = false;
        return error;
    }
    return 0;
}

// Record 0 is read straight from its cluster, because ReadMft cannot work until mft_extents_
// exist. Its name must start with "$MFT". Then each unnamed $DATA attribute is mapped and added
// after the previous ones.
uint32_t CNTFSDrive::LoadMft(uint64_t first_cluster) {
    if (!opened_) return kNtfsInvalidAccess;
    CMFTRecord mft(handle_);
    uint32_t error = mft.Setup(volume_start(), record_size_, cluster_size_);
    if (error) return error;

    uint64_t position;
    if (!checked_mul(first_cluster, uint64_t(cluster_size_), position) ||
        !checked_add(position, volume_start(), position)) {
        return kNtfsReadFault;
    }
    std::vector<uint8_t> record(record_size_);
    const int64_t got = handle_->ReadAt(position, record.data(), record.size());
    if (got < 0) return SystemError();
    // A short read shrinks the record to what arrived; fix-ups and parsing then see only those
    // bytes.
    record.resize(size_t(got));
    const uint32_t length = uint32_t(got);
    CMFTRecord::ApplyFixups(record.data(), length, sector_size_);

    error = mft.Parse(record.data(), length, nullptr);
    if (error) return error;
    if (mft.name().substr(0, 4) != u"$MFT") return kNtfsBadDevice;

    // The unnamed data attributes, one after the other, are the MFT.
    std::vector<DataExtent> extents;
    uint64_t total = 0;
    const ByteView view(record.data(), length);
    uint32_t offset = 0;
    mft.CheckHeader(record.data(), length, offset);
    for (bool more = true; more;) {
        const uint32_t at = offset;
        uint32_t type = 0;
        more = mft.ParseAttribute(type, nullptr, record.data(), length, offset, error);
        if (error) return error;
        if (type != kAttrData) continue;
        const AttributeHeader header = AttributeHeader::Read(view, at);
        if (header.name_length != 0) continue;
        DataLayout layout = mft.MapData(view, header);
        if (layout.error) return layout.error;
        for (DataExtent& extent : layout.extents) {
            // Extent offsets become offsets in the whole MFT: after a first attribute of 1 MiB,
            // the next one's extent at 0 moves to 1048576.
            extent.offset += total;
            if (extent.kind != DataExtent::Kind::Clusters) continue;
            // A run past the volume's end could never be read.
            uint64_t start, end;
            if (!checked_mul(extent.source, uint64_t(cluster_size_), start) ||
                !checked_add(start, volume_start(), start) ||
                !checked_add(start, extent.length, end) || end > volume_size_) {
                // Every run is checked here against the volume's end, so ReadMft can compute
                // positions without overflow checks.
                return kNtfsReadFault;
            }
        }
        extents.insert(extents.end(), layout.extents.begin(), layout.extents.end());
        // An MFT larger than the volume is refused.
        if (!checked_add(total, layout.size, total) || total > volume_size_) return kNtfsFileCorrupt;
    }
    // The map, size and record are stored only after the whole walk succeeds. The record is kept
    // because Resident extents point into it.
    mft_extents_ = std::move(extents);
    mft_size_ = total;
    mft_record_ = std::move(record);
    return 0;
}

// The requested range must end within mft_size_. With extents at 0..4095 and 8192 onward, 200
// bytes at 4000 give 96 bytes from the first extent and then 104 zero bytes from the gap.
uint32_t CNTFSDrive::ReadMft(uint64_t offset, uint8_t* out, uint64_t length) {
    uint64_t end;
    if (!checked_add(offset, length, end) || end > mft_size_) return kNtfsNoMoreFiles;
    // The first extent that ends after offset.
    auto extent = std::upper_bound(
            mft_extents_.begin(), mft_extents_.end(), offset,
            [](uint64_t o, const DataExtent& e) { return o < e.offset + e.length; });
    while (offset < end) {
        if (extent == mft_extents_.end() || offset < extent->offset) {
            // What no run covers is zeros.
            const uint64_t gap_end =
                    extent == mft_extents_.end() ? end : std::min(end, extent->offset);
            std::memset(out, 0, size_t(gap_end - offset));
            out += gap_end - offset;
            offset = gap_end;
            continue;
        }
        const uint64_t in_extent = offset - extent->offset;
        const uint64_t n = std::min(end - offset, extent->length - in_extent);
        switch (extent->kind) {
        case DataExtent::Kind::Resident:
            std::memcpy(out, mft_record_.data() + extent->source + in_extent, size_t(n));
            break;
        case DataExtent::Kind::Zeros:
            std::memset(out, 0, size_t(n));
            break;
        case DataExtent::Kind::Clusters: {
            // Checked against the volume's size when the MFT was located.
            const uint64_t position = volume_start() + extent->source * cluster_size_ + in_extent;
            // Short reads are continued; a read that returns 0 bytes would never finish and is
            // reported as kNtfsReadFault.
            for (uint64_t done = 0; done < n;) {
                const int64_t got = handle_->ReadAt(position + done, out + done, size_t(n - done));
                if (got < 0) return SystemError();
                if (got == 0) return kNtfsReadFault;
                done += uint64_t(got);
            }
            break;
        }
        }
        out += n;
        offset += n;
        // After an extent is copied, either its end or the end of the request has been reached, so
        // the next extent is the one to look at.
        ++extent;
    }
    return 0;
}

uint32_t CNTFSDrive::ReadRecords(uint32_t first, uint32_t count, uint8_t* out, bool fixups) {
    if (!opened_) return kNtfsInvalidAccess;
    const uint64_t bytes = uint64_t(count) * record_size_;
    // Positions are computed in 64 bits; a range past the mapped MFT is refused before anything is
    // read.
    if (uint64_t(first) * record_size_ + bytes > mft_size_) return kNtfsNoMoreFiles;
    const uint32_t error = ReadMft(uint64_t(first) * record_size_, out, bytes);
    if (error) return error;
    for (uint32_t i = 0; fixups && i < count; ++i) {
        CMFTRecord::ApplyFixups(out + uint64_t(i) * record_size_, record_size_, sector_size_);
    }
    return 0;
}

// Every fetch overwrites record_buffer_. Callers that use the buffer afterwards must not fetch in
// between.
uint32_t CNTFSDrive::FetchRecord(uint32_t record) {
    return ReadRecords(record, 1, record_buffer_.data());
}

uint32_t CNTFSDrive::ReadRecordPart(uint32_t record, NtfsRecordInfo& info) {
    const uint32_t error = FetchRecord(record);
    if (error) return error;
    return ParseRecordPart(record, record_buffer_.data(), info);
}

// One ParseAttribute walk fills parsed's name, times and flags. For a freed record it also sums
// the unnamed data across attributes; once a check fails, within stays false and no more layouts
// are mapped.
uint32_t CNTFSDrive::ParseRecordPart(uint32_t record, const uint8_t* bytes, NtfsRecordInfo& info) {
    CMFTRecord parsed(handle_);
    uint32_t error = parsed.Setup(volume_start(), record_size_, cluster_size_);
    uint32_t offset = 0;
    if (!error) error = parsed.CheckHeader(bytes, record_size_, offset);
    if (error) return error;
    // One walk gives the names and times and, for a record no longer in
    // use, where its data lies.
    const ByteView view(bytes, record_size_);
    const bool freed = !parsed.in_use();
    bool within = true;
    uint64_t data_total = 0;
    for (bool more = true; more;) {
        const uint32_t at = offset;
        uint32_t type = 0;
        more = parsed.ParseAttribute(type, nullptr, bytes, record_size_, offset, error);
        if (error) return error;
        if (type == kAttrData && freed && within)
            within = DataWithinVolume(parsed, view, AttributeHeader::Read(view, at), data_total);
    }

    info = NtfsRecordInfo{};
    info.name = parsed.name();
    const ByteView times(parsed.standard_information().data(),
                         parsed.standard_information().size());
    // The first four 64-bit values of $STANDARD_INFORMATION are read as the four times, at offsets
    // 0, 8, 16 and 24.
    info.creation_time = times.le64(0);
    info.modification_time = times.le64(8);
    info.mft_change_time = times.le64(16);
    info.access_time = times.le64(24);
    info.flags = parsed.file_name_flags();
    // The count is the allocated size from $FILE_NAME divided by the cluster size, rounded down.
    // 10000 bytes with 4096-byte clusters gives 2, and 0 is reported as 1.
    const int64_t clusters = int64_t(parsed.allocated_size()) / int64_t(cluster_size_);
    info.clusters = clusters == 0 ? 1 : uint64_t(clusters);
    info.size = parsed.data_size();
    info.deleted = freed;
    info.parent_reference = parsed.parent_reference();
    info.named_data = parsed.has_named_data();
    // Only deleted files that are not directories get data_within_volume; otherwise it keeps
    // NtfsRecordInfo's default.
    if (info.deleted && !(info.flags & kFileNameDirectory)) info.data_within_volume = within;
    // Deleted directories are cached too; SameDirectory needs their in-use flag and sequence.
    CacheIfDirectory(record, parsed);
    return 0;
}

// Named attributes are skipped, and the sizes of the unnamed ones add up in total. The sum must
// fit in the volume, and every cluster run must end within it.
bool CNTFSDrive::DataWithinVolume(const CMFTRecord& parsed, ByteView record,
                                  const AttributeHeader& header, uint64_t& total) const {
    if (header.name_length != 0) return true;
    const DataLayout layout = parsed.MapData(record, header);
    if (layout.error || !checked_add(total, layout.size, total) || total > volume_size_)
        return false;
    for (const DataExtent& extent : layout.extents) {
        if (extent.kind != DataExtent::Kind::Clusters) continue;
        uint64_t start, end;
        if (!checked_mul(extent.source, uint64_t(cluster_size_), start) ||
            !checked_add(start, volume_start(), start) ||
            !checked_add(start, extent.length, end) || end > volume_size_)
            return false;
    }
    return true;
}

void CNTFSDrive::CacheIfDirectory(uint32_t record, const CMFTRecord& parsed) {
    if (!(parsed.file_name_flags() & kFileNameDirectory)) return;
    // The entry is keyed by record number and refreshed each time that record is parsed.
    Directory& entry = directories_[record];
    entry.parent_reference = parsed.parent_reference();
    entry.name = parsed.name();
    entry.sequence = parsed.sequence();
    entry.in_use = parsed.in_use();
}

uint32_t CNTFSDrive::ReadRecordInfo(uint32_t record, NtfsRecordInfo& info) {
    const uint32_t error = ReadRecordPart(record, info);
    if (error) return error;
    BuildPath(info);
    return 0;
}

bool CNTFSDrive::SameDirectory(uint16_t wanted, const Directory& dir) {
    // A wanted sequence of 0 accepts any directory. A freed directory also matches when its
    // sequence is one more than the wanted one, with 0 skipped on wrap: wanted 0xFFFF matches
    // sequence 1.
    if (wanted == 0 || dir.sequence == wanted) return true;
    const uint16_t after_free = uint16_t(wanted + 1 == 0 ? 1 : wanted + 1);
    return !dir.in_use && dir.sequence == after_free;
}

// Reading a record not in the cache goes through ReadRecordPart and so replaces the contents of
// record_buffer_. A failed read also lands in not_directories_ and is not tried again.
const CNTFSDrive::Directory* CNTFSDrive::FindDirectory(uint64_t record, bool read_missing) {
    auto entry = directories_.find(record);
    if (entry == directories_.end() && read_missing && !not_directories_.count(record)) {
        // Read like any record; it lands in the cache when it is a
        // directory, in use or deleted.
        NtfsRecordInfo scratch;
        ReadRecordPart(uint32_t(record), scratch);
        entry = directories_.find(record);
        // Records do not change: no need to read this one again.
        if (entry == directories_.end()) not_directories_.insert(record);
    }
    return entry == directories_.end() ? nullptr : &entry->second;
}

// A reference holds the record number in its low 32 bits and the sequence in its top 16. The walk
// prepends each parent's name until it reaches the root. For a file under A\B, it gives "B" and
// then "A\B"; the path carries no root or drive prefix.
void CNTFSDrive::BuildPath(NtfsRecordInfo& info, bool read_missing) {
    info.path.clear();
    uint64_t reference = info.parent_reference;
    uint64_t key = reference & 0xFFFFFFFF;
    bool orphan = false;
    // Directories already on the path: a plain list while chains are short
    // (they are on real volumes), a set once one is not.
    std::vector<uint64_t> visited;
    std::unordered_set<uint64_t> visited_set;
    const auto seen = [&](uint64_t r) {
        if (visited_set.empty()) return std::find(visited.begin(), visited.end(), r) != visited.end();
        return visited_set.count(r) != 0;
    };
    for (;;) {
        // A parent of 0 or the root itself leaves the path empty.
        if (key == 0 || key == kRootDirectoryRecord) break;
        const Directory* entry = FindDirectory(key, read_missing);
        // The parent's record now holds a file (or nothing readable), or
        // another folder: whatever path it gives is not this file's.
        if (!entry || !SameDirectory(uint16_t(reference >> 48), *entry)) {
            orphan = true;
            break;
        }
        // Up to 32 directories go in the vector; past that, they all move into the set, which
        // answers seen from then on.
        if (visited_set.empty() && visited.size() < 32) {
            visited.push_back(key);
        } else {
            if (visited_set.empty()) visited_set.insert(visited.begin(), visited.end());
            visited_set.insert(key);
        }
        if (info.path.empty()) {
            info.path = entry->name;
        } else {
            info.path.insert(0, 1, u'\\');
            info.path.insert(0, entry->name);
        }
        reference = entry->parent_reference;
        const uint64_t next = reference & 0xFFFFFFFF;
        // A chain that comes back to a directory already on the path ends
        // there, the directory naming itself included.
        if (next == kRootDirectoryRecord || seen(next)) break;
        key = next;
    }
    // A chain broken at the first parent gives kOrphanFolder alone. One broken after "B" gives
    // kOrphanFolder, a backslash, then "B".
    if (orphan) info.path = info.path.empty() ? std::u16string(kOrphanFolder)
                                              : kOrphanFolder + (u"\\" + info.path);
}

// Record numbers below kFirstUserRecord cannot be restored, since index counts from there. A
// separate probe finds the unnamed data's flags: encrypted data is refused, and non-resident
// compressed data is decoded by WriteCompressedData under its own limit. All other data goes
// through Parse.
uint32_t CNTFSDrive::RestoreRecord(uint32_t index, Stream& output) {
    const uint64_t record = uint64_t(index) + kFirstUserRecord;
    if (record > UINT32_MAX) return kNtfsNoMoreFiles;
    uint32_t error = FetchRecord(uint32_t(record));
    if (error) return error;
    CMFTRecord parsed(handle_);
    error = parsed.Setup(volume_start(), record_size_, cluster_size_);
    if (error) return error;
    {
        CMFTRecord probe(handle_);
        probe.Setup(volume_start(), record_size_, cluster_size_);
        const UnnamedData data = FindUnnamedData(probe, record_buffer_.data(), record_size_);
        if (data.found && (data.flags & kAttrFlagEncrypted)) return kNtfsFileEncrypted;
        if (data.found && data.header.non_resident && (data.flags & kAttrFlagCompressed)) {
            return WriteCompressedData(*handle_, volume_start(), volume_size_, cluster_size_,
                                       ByteView(record_buffer_.data(), record_size_), data, &output,
                                       CompressedOutputLimit())
                    .error;
        }
    }
    // No file's data is larger than its volume: a record claiming more would
    // otherwise give a sparse file of any size.
    parsed.set_output_limit(volume_size_);
    return parsed.Parse(record_buffer_.data(), record_size_, &output);
}

// The data is decoded with no output only to judge it. Records whose unnamed data is missing,
// resident or not compressed count as undamaged. A decoding error is reported through damaged, not
// as the return value.
uint32_t CNTFSDrive::CheckCompressedRecord(uint32_t index, bool& damaged) {
    damaged = false;
    const uint64_t record = uint64_t(index) + kFirstUserRecord;
    if (record > UINT32_MAX) return kNtfsNoMoreFiles;
    if (const uint32_t error = FetchRecord(uint32_t(record))) return error;
    CMFTRecord probe(handle_);
    if (const uint32_t error = probe.Setup(volume_start(), record_size_, cluster_size_)) return error;
    const UnnamedData data = FindUnnamedData(probe, record_buffer_.data(), record_size_);
    if (!data.found || !data.header.non_resident || !(data.flags & kAttrFlagCompressed)) return 0;
    const CompressedOutcome outcome =
            WriteCompressedData(*handle_, volume_start(), volume_size_, cluster_size_,
                                ByteView(record_buffer_.data(), record_size_), data, nullptr,
                                CompressedOutputLimit());
    damaged = outcome.damaged || outcome.error != 0;
    return 0;
}

// The reader copies the fetched record, so later fetches into record_buffer_ do not change it. A
// closed drive, an index past 32 bits or a failed fetch gives nullptr.
std::unique_ptr<MFTRecordReader> CNTFSDrive::OpenRecordReader(uint32_t index) {
    if (!opened_) return nullptr;
    const uint64_t record = uint64_t(index) + kFirstUserRecord;
    if (record > UINT32_MAX || FetchRecord(uint32_t(record)) != 0) return nullptr;
    return std::make_unique<MFTRecordReader>(handle_, volume_start(), cluster_size_,
                                             record_buffer_.data(), record_size_);
}

std::vector<uint8_t> CNTFSDrive::ReadClusterBitmap(uint64_t max_bytes) {
    // The bitmap is always taken from the unnamed data of MFT record 6.
    constexpr uint32_t kBitmapRecord = 6;
    if (!opened_ || cluster_size_ == 0 || FetchRecord(kBitmapRecord) != 0) return {};
    MFTRecordReader reader(handle_, volume_start(), cluster_size_, record_buffer_.data(), record_size_);
    // The bitmap may be shorter than the device (space after the volume)
    // but never needs more than one bit per cluster the device holds.
    const uint64_t bytes = std::min<uint64_t>(reader.available(), (volume_size_ / cluster_size_ + 7) / 8 + 8);
    if (reader.error() || bytes == 0 || bytes > max_bytes) return {};
    std::vector<uint8_t> bitmap(size_t(bytes), 0);
    for (uint64_t done = 0; done < bytes;) {
        // Reads go in steps of at most 1 MiB; any short step discards the whole bitmap.
        const uint32_t step = uint32_t(std::min<uint64_t>(bytes - done, 1 << 20));
        uint32_t got = 0;
        if (!reader.Read(bitmap.data() + done, step, &got) || got != step) return {};
        done += step;
    }
    return bitmap;
}

}  // namespace kolvex
