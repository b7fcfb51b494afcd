// SPDX-License-Identifier: GPL-3.0-or-later
// CNTFSDrive: the boot sector, the MFT located through its own runs, access
// to single records and the cache of directory records.
//
// The MFT is not copied into memory as a whole: a fresh multi-megabyte
// buffer costs more to fault in than reading the MFT itself. The search
// streams it once through one chunk buffer; any later access reads the one
// record it needs through the MFT's runs.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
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
// Where files whose parent folder's record was reused are listed.
constexpr char16_t kOrphanFolder[] = u"$Orphans";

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
    // For a deleted file: its unnamed data is sound and lies wholly on the
    // volume as it is (a truncated image cuts files off).
    bool data_within_volume = false;
    // The record holds named data streams besides (ListNamedStreams).
    bool named_data = false;
};

// Largest record and cluster sizes taken from a boot sector.
constexpr uint64_t kMaxRecordSize = 64 << 10;
constexpr uint64_t kMaxClusterSize = 2 << 20;

class CNTFSDrive {
public:
    struct Directory {
        uint64_t parent_reference = 0;
        std::u16string name;
        uint16_t sequence = 0;
        bool in_use = false;
    };

    CNTFSDrive() = default;
    CNTFSDrive(const CNTFSDrive&) = delete;
    CNTFSDrive& operator=(const CNTFSDrive&) = delete;

    void SetHandle(const FileHandle* handle);
    void SetStart(uint32_t start_sector, uint32_t sector_size);
    uint32_t OpenDrive();
    // Bytes per cluster from the boot sector's two fields; 0 when they are
    // not a power of two within bounds.
    static uint64_t ClusterSize(uint16_t bytes_per_sector, uint8_t sectors_per_cluster);

    // The record part and the directory path.
    uint32_t ReadRecordInfo(uint32_t record, NtfsRecordInfo& info);
    // The record part alone, caching the record when it is a directory.
    uint32_t ReadRecordPart(uint32_t record, NtfsRecordInfo& info);
    // The same from a record already in memory with its fix-ups applied.
    uint32_t ParseRecordPart(uint32_t record, const uint8_t* bytes, NtfsRecordInfo& info);
    // The directory path of a record whose record part is in info. A parent
    // whose record now belongs to another file or folder (the sequence
    // number in the reference no longer matches) puts the path under
    // kOrphanFolder instead of the new owner's. With
    // read_missing a parent absent from the cache is read from the MFT;
    // without, the cache is taken as complete (after a pass over the MFT).
    void BuildPath(NtfsRecordInfo& info, bool read_missing = true);
    // The directory record number record holds, from the cache or (with
    // read_missing) read from the MFT; null when it holds none.
    const Directory* FindDirectory(uint64_t record, bool read_missing = true);
    // Whether a reference with sequence wanted still names the directory:
    // its record carries the same number, or one more when it was freed
    // since (NTFS counts up on freeing). 0 is a reference that carries none.
    static bool SameDirectory(uint16_t wanted, const Directory& dir);

    // count whole records from first on into out, with their fix-ups
    // applied unless the caller does that itself.
    uint32_t ReadRecords(uint32_t first, uint32_t count, uint8_t* out, bool fixups = true);

    // Writes the unnamed data of record (index + kFirstUserRecord).
    uint32_t RestoreRecord(uint32_t index, Stream& output);
    // Decodes every unit of a compressed record's data without writing it;
    // damaged when one does not decode or cannot be read.
    uint32_t CheckCompressedRecord(uint32_t index, bool& damaged);
    // A compressed file holds at most 16 times its volume (and sparse units).
    uint64_t CompressedOutputLimit() const { return volume_size_ > UINT64_MAX / 16 ? UINT64_MAX : volume_size_ * 16; }
    // A reader over the unnamed data of record (index + kFirstUserRecord);
    // null when the drive is not opened or the record cannot be read.
    std::unique_ptr<MFTRecordReader> OpenRecordReader(uint32_t index);
    // $Bitmap: one bit per cluster of the volume, set where a live file or
    // the file system holds it. Empty when it cannot be read whole or would
    // take more than max_bytes.
    std::vector<uint8_t> ReadClusterBitmap(uint64_t max_bytes);

    bool opened() const { return opened_; }
    uint32_t cluster_size() const { return cluster_size_; }
    uint32_t record_size() const { return record_size_; }
    uint32_t sector_size() const { return sector_size_; }
    uint64_t volume_start() const { return uint64_t(start_sector_) * sector_size_; }
    uint64_t mft_size() const { return mft_size_; }
    uint64_t volume_size() const { return volume_size_; }
    // Records wholly inside the MFT.
    uint64_t record_count() const { return record_size_ ? mft_size_ / record_size_ : 0; }
    const std::map<uint64_t, Directory>& directory_cache() const { return directories_; }

private:
    uint32_t LoadMft(uint64_t first_cluster);
    // length bytes of the MFT's data from offset on.
    uint32_t ReadMft(uint64_t offset, uint8_t* out, uint64_t length);
    // Record n into the record buffer with its fix-ups applied.
    uint32_t FetchRecord(uint32_t record);
    void CacheIfDirectory(uint32_t record, const CMFTRecord& parsed);
    // One $DATA attribute of a record: false when an unnamed one is broken
    // or reaches past the volume; total adds up the unnamed ones' sizes.
    bool DataWithinVolume(const CMFTRecord& parsed, ByteView record, const AttributeHeader& header,
                          uint64_t& total) const;

    const FileHandle* handle_ = nullptr;
    uint32_t start_sector_ = 0;
    uint32_t sector_size_ = 512;
    bool opened_ = false;
    uint32_t cluster_size_ = 0;
    uint64_t volume_size_ = 0;
    std::map<uint64_t, Directory> directories_;
    // Records a path walk read and found not to be directories.
    std::unordered_set<uint64_t> not_directories_;
    // Where the MFT's data lies: extents with offsets within the whole MFT,
    // in order; what no extent covers reads as zeros.
    std::vector<DataExtent> mft_extents_;
    uint64_t mft_size_ = 0;
    std::vector<uint8_t> mft_record_;  // record 0, for a resident $DATA
    std::vector<uint8_t> record_buffer_;
    uint32_t record_size_ = 0;
};

}  // namespace kolvex
