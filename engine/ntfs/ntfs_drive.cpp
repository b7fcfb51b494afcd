#include "ntfs/ntfs_drive.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "ntfs/mft_record_reader.h"
#include "platform/last_error.h"

namespace kolvex {
namespace {

constexpr size_t kBootSectorSize = 512;

uint32_t SystemError() {
    const uint32_t e = GetLastError();
    return e ? e : kNtfsReadFault;
}

}  // namespace

void CNTFSDrive::SetHandle(const FileHandle* handle) {
    handle_ = handle;
    opened_ = false;
}

void CNTFSDrive::SetStart(uint32_t start_sector, uint32_t sector_size) {
    start_sector_ = start_sector;
    sector_size_ = sector_size;
}

uint32_t CNTFSDrive::OpenDrive() {
    if (!handle_) return kNtfsInvalidAccess;
    uint8_t boot[kBootSectorSize] = {};
    const int64_t got = handle_->ReadAt(volume_start(), boot, sizeof boot);
    if (got < 0) return SystemError();
    const ByteView view(boot, size_t(got));
    if (!view.equals(0x03, "NTFS", 4)) return kNtfsInvalidDrive;

    uint64_t volume_bytes = 0;
    uint32_t ignored_sector = 0;
    volume_size_ = handle_->QueryGeometry(volume_bytes, ignored_sector) ? volume_bytes : UINT64_MAX;

    cluster_size_ = uint32_t(view.le16(0x0B)) * view.u8(0x0D);
    // Negative: the record is 2^-value bytes. Positive: that many clusters.
    const int8_t per_record = int8_t(view.u8(0x40));
    uint64_t record_size = 0;
    if (per_record <= 0) {
        const int exponent = -int(per_record);
        if (exponent < 32) record_size = uint64_t(1) << exponent;
    } else {
        record_size = uint64_t(uint8_t(per_record)) * cluster_size_;
    }
    if (record_size == 0 || record_size > UINT32_MAX || record_size > volume_size_) {
        return kNtfsInvalidParameter;
    }
    record_size_ = uint32_t(record_size);
    record_buffer_.assign(record_size_, 0);
    mft_image_.clear();
    mft_image_.shrink_to_fit();

    opened_ = true;
    const uint32_t error = LoadMft(view.le64(0x30));
    if (error) {
        opened_ = false;
        return error;
    }
    return 0;
}

uint32_t CNTFSDrive::LoadMft(uint64_t first_cluster) {
    if (!opened_) return kNtfsInvalidAccess;
    CMFTRecord probe(handle_);
    uint32_t error = probe.Setup(volume_start(), record_size_, cluster_size_);
    if (error) return error;

    uint64_t position;
    if (!checked_mul(first_cluster, uint64_t(cluster_size_), position) ||
        !checked_add(position, volume_start(), position)) {
        return kNtfsReadFault;
    }
    const int64_t got = handle_->ReadAt(position, record_buffer_.data(), record_size_);
    if (got < 0) return SystemError();
    const uint32_t length = uint32_t(got);
    CMFTRecord::ApplyFixups(record_buffer_.data(), length, sector_size_);

    // The name is looked at before the MFT's data is read.
    error = probe.Parse(record_buffer_.data(), length, nullptr);
    if (error) return error;
    if (probe.name().substr(0, 4) != u"$MFT") return kNtfsBadDevice;

    CMFTRecord mft(handle_);
    mft.Setup(volume_start(), record_size_, cluster_size_);
    // An MFT larger than the volume is refused before it is allocated.
    mft.set_output_limit(std::min<uint64_t>(volume_size_, UINT32_MAX));
    MemoryStream image;
    error = mft.Parse(record_buffer_.data(), length, &image);
    if (error) return error;
    mft_image_ = std::move(image.bytes());
    return 0;
}

uint32_t CNTFSDrive::FetchRecord(uint32_t record) {
    if (!opened_) return kNtfsInvalidAccess;
    const uint64_t begin = uint64_t(record) * record_size_;
    if (begin + record_size_ > mft_image_.size()) return kNtfsNoMoreFiles;
    std::memcpy(record_buffer_.data(), mft_image_.data() + begin, record_size_);
    CMFTRecord::ApplyFixups(record_buffer_.data(), record_size_, sector_size_);
    return 0;
}

uint32_t CNTFSDrive::ReadRecordPart(uint32_t record, NtfsRecordInfo& info) {
    uint32_t error = FetchRecord(record);
    if (error) return error;
    CMFTRecord parsed(handle_);
    error = parsed.Setup(volume_start(), record_size_, cluster_size_);
    if (!error) error = parsed.Parse(record_buffer_.data(), record_size_, nullptr);
    if (error) return error;

    info = NtfsRecordInfo{};
    info.name = parsed.name();
    const ByteView times(parsed.standard_information().data(),
                         parsed.standard_information().size());
    info.creation_time = times.le64(0);
    info.modification_time = times.le64(8);
    info.mft_change_time = times.le64(16);
    info.access_time = times.le64(24);
    info.flags = parsed.file_name_flags();
    const int64_t clusters = int64_t(parsed.allocated_size()) / int64_t(cluster_size_);
    info.clusters = clusters == 0 ? 1 : uint64_t(clusters);
    info.size = parsed.data_size();
    info.deleted = !parsed.in_use();
    info.parent_reference = parsed.parent_reference();
    CacheIfDirectory(record, parsed);
    return 0;
}

void CNTFSDrive::CacheIfDirectory(uint32_t record, const CMFTRecord& parsed) {
    if (!(parsed.file_name_flags() & kFileNameDirectory)) return;
    Directory& entry = directories_[record];
    entry.parent_reference = parsed.parent_reference();
    entry.name = parsed.name();
}

uint32_t CNTFSDrive::ReadRecordInfo(uint32_t record, NtfsRecordInfo& info) {
    const uint32_t error = ReadRecordPart(record, info);
    if (error) return error;
    BuildPath(info);
    return 0;
}

void CNTFSDrive::BuildPath(NtfsRecordInfo& info) {
    info.path.clear();
    uint64_t key = info.parent_reference & 0xFFFFFFFF;
    std::unordered_set<uint64_t> visited;
    for (;;) {
        if (key == 0 || key == kRootDirectoryRecord) break;
        auto entry = directories_.find(key);
        if (entry == directories_.end()) {
            // Read like any record; it lands in the cache when it is a
            // directory, in use or deleted.
            NtfsRecordInfo scratch;
            ReadRecordPart(uint32_t(key), scratch);
            entry = directories_.find(key);
            if (entry == directories_.end()) break;
        }
        visited.insert(key);
        if (info.path.empty()) {
            info.path = entry->second.name;
        } else {
            info.path.insert(0, 1, u'\\');
            info.path.insert(0, entry->second.name);
        }
        const uint64_t next = entry->second.parent_reference & 0xFFFFFFFF;
        // A chain that comes back to a directory already on the path ends
        // there, the directory naming itself included.
        if (next == kRootDirectoryRecord || visited.count(next)) break;
        key = next;
    }
}

uint32_t CNTFSDrive::RestoreRecord(uint32_t index, Stream& output) {
    const uint64_t record = uint64_t(index) + kFirstUserRecord;
    if (record > UINT32_MAX) return kNtfsNoMoreFiles;
    uint32_t error = FetchRecord(uint32_t(record));
    if (error) return error;
    CMFTRecord parsed(handle_);
    error = parsed.Setup(volume_start(), record_size_, cluster_size_);
    if (error) return error;
    return parsed.Parse(record_buffer_.data(), record_size_, &output);
}

std::unique_ptr<MFTRecordReader> CNTFSDrive::OpenRecordReader(uint32_t index) {
    if (!opened_) return nullptr;
    const uint64_t record = uint64_t(index) + kFirstUserRecord;
    if (record > UINT32_MAX || FetchRecord(uint32_t(record)) != 0) return nullptr;
    return std::make_unique<MFTRecordReader>(handle_, volume_start(), cluster_size_,
                                             record_buffer_.data(), record_size_);
}

}  // namespace kolvex
