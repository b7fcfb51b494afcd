// CNTFSDrive: the boot sector, the MFT image loaded through its own runs,
// access to single records and the cache of directory records.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "io/stream.h"
#include "ntfs/mft_record.h"
#include "platform/file_handle.h"

namespace kolvex {

class MFTRecordReader;

// Records 0 to 23 belong to the file system itself; everything from 24 on
// can be a user's file. Found files store their record number minus this.
constexpr uint32_t kFirstUserRecord = 24;
constexpr uint32_t kRootDirectoryRecord = 5;

struct NtfsRecordInfo {
    std::u16string name;
    std::u16string path;  // directories from the top down, separated by '\'
    uint64_t creation_time = 0;
    uint64_t modification_time = 0;
    uint64_t mft_change_time = 0;
    uint64_t access_time = 0;
    uint32_t flags = 0;
    uint64_t clusters = 0;
    uint64_t size = 0;
    bool deleted = false;
    uint64_t parent_reference = 0;
};

class CNTFSDrive {
public:
    struct Directory {
        uint64_t parent_reference = 0;
        std::u16string name;
    };

    CNTFSDrive() = default;
    CNTFSDrive(const CNTFSDrive&) = delete;
    CNTFSDrive& operator=(const CNTFSDrive&) = delete;

    void SetHandle(const FileHandle* handle);
    void SetStart(uint32_t start_sector, uint32_t sector_size);
    uint32_t OpenDrive();

    // The record part and the directory path.
    uint32_t ReadRecordInfo(uint32_t record, NtfsRecordInfo& info);
    // The record part alone, caching the record when it is a directory; the
    // path is left empty. The search uses it for files it does not keep.
    uint32_t ReadRecordPart(uint32_t record, NtfsRecordInfo& info);
    // The directory path of a record whose record part is in info.
    void BuildPath(NtfsRecordInfo& info);

    // Writes the unnamed data of record (index + kFirstUserRecord).
    uint32_t RestoreRecord(uint32_t index, Stream& output);
    // A reader over the unnamed data of record (index + kFirstUserRecord);
    // null when the drive is not opened.
    std::unique_ptr<MFTRecordReader> OpenRecordReader(uint32_t index);

    bool opened() const { return opened_; }
    uint32_t cluster_size() const { return cluster_size_; }
    uint32_t record_size() const { return record_size_; }
    uint32_t sector_size() const { return sector_size_; }
    uint64_t volume_start() const { return uint64_t(start_sector_) * sector_size_; }
    uint64_t mft_image_size() const { return mft_image_.size(); }
    // Records wholly inside the MFT image.
    uint64_t record_count() const { return record_size_ ? mft_image_.size() / record_size_ : 0; }
    const std::map<uint64_t, Directory>& directory_cache() const { return directories_; }

private:
    uint32_t LoadMft(uint64_t first_cluster);
    // Copies record n into the record buffer with its fix-ups applied.
    uint32_t FetchRecord(uint32_t record);
    void CacheIfDirectory(uint32_t record, const CMFTRecord& parsed);

    const FileHandle* handle_ = nullptr;
    uint32_t start_sector_ = 0;
    uint32_t sector_size_ = 512;
    bool opened_ = false;
    uint32_t cluster_size_ = 0;
    uint64_t volume_size_ = 0;
    std::map<uint64_t, Directory> directories_;
    std::vector<uint8_t> mft_image_;
    std::vector<uint8_t> record_buffer_;
    uint32_t record_size_ = 0;
};

}  // namespace kolvex
