// SPDX-License-Identifier: GPL-3.0-or-later
// MFTRecordReader: the unnamed data of one MFT record as a Stream. The
// record's attributes are walked once; clusters are read only when a read
// reaches them, one cluster per system call, so a JPEG header costs a
// cluster or two however large the file is.
#pragma once

#include <cstdint>
#include <vector>

#include "io/stream.h"
#include "ntfs/mft_record.h"
#include "platform/file_handle.h"

namespace kolvex {

class MFTRecordReader final : public Stream {
public:
    // record: one record with its fix-ups applied; it is copied.
    MFTRecordReader(const FileHandle* volume, uint64_t volume_start, uint32_t cluster_size,
                    const uint8_t* record, uint32_t record_size);
    MFTRecordReader(const MFTRecordReader&) = delete;
    MFTRecordReader& operator=(const MFTRecordReader&) = delete;

    // Fails, after delivering what it could, when the data ends or a
    // cluster cannot be read.
    bool Read(void* buffer, uint32_t count, uint32_t* read) override;
    bool Write(const void*, uint32_t, uint32_t* written) override;
    // Answers 0 and stays put when the target lies outside the data.
    uint64_t Seek(int64_t offset, int whence) override;
    bool SetSize(int64_t) override { return false; }
    uint64_t GetSize() override { return 0; }

    // Bytes of data the record describes.
    uint64_t available() const { return size_; }
    // The walk stopped at a broken attribute.
    bool error() const { return error_; }
    uint64_t system_reads() const { return system_reads_; }

private:
    struct Piece {
        uint64_t start = 0;  // of the piece within the stream
        DataLayout layout;
    };

    void Walk(uint32_t record_size);
    // Copies up to count bytes at the stream position pos; 0 on failure.
    uint64_t CopyAt(uint64_t pos, uint8_t* out, uint64_t count);
    bool LoadCluster(uint64_t cluster);

    const FileHandle* volume_;
    uint64_t volume_start_;
    uint32_t cluster_size_;
    CMFTRecord record_;
    std::vector<uint8_t> bytes_;
    std::vector<Piece> pieces_;
    uint64_t size_ = 0;
    uint64_t position_ = 0;
    bool error_ = false;
    std::vector<uint8_t> cluster_;
    uint64_t cached_cluster_ = UINT64_MAX;
    uint64_t cached_length_ = 0;
    uint64_t system_reads_ = 0;
};

}  // namespace kolvex
