// SPDX-License-Identifier: GPL-3.0-or-later
// CMFTRecord: the parsed view of one NTFS MFT record - header, fix-ups,
// attribute walk, and the data of unnamed $DATA attributes, resident or
// through their runs.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "io/stream.h"
#include "kolvex.h"
#include "platform/byte_view.h"
#include "platform/file_handle.h"

namespace kolvex {

// Error codes of the NTFS classes (Win32 numbering).
constexpr uint32_t kNtfsInvalidAccess = KOLVEX_ERROR_INVALID_ACCESS;      // 12
constexpr uint32_t kNtfsInvalidDrive = KOLVEX_ERROR_INVALID_DRIVE;        // 15
constexpr uint32_t kNtfsNoMoreFiles = KOLVEX_ERROR_NO_MORE_FILES;         // 18
constexpr uint32_t kNtfsInvalidParameter = KOLVEX_ERROR_INVALID_PARAMETER; // 87
constexpr uint32_t kNtfsBadDevice = KOLVEX_ERROR_INVALID_MFT_RECORD;      // 1200
// A cluster read that delivered nothing (a run past the volume's end).
constexpr uint32_t kNtfsReadFault = KOLVEX_ERROR_READ_FAULT;              // 30
constexpr uint32_t kNtfsWriteFault = KOLVEX_ERROR_WRITE_FAULT;            // 29
// Structurally broken record: a value outside the record, a run list
// without an end or with impossible fields.
constexpr uint32_t kNtfsFileCorrupt = KOLVEX_ERROR_FILE_CORRUPT;          // 1392

constexpr uint32_t kAttrStandardInformation = 0x10;
constexpr uint32_t kAttrFileName = 0x30;
constexpr uint32_t kAttrData = 0x80;
constexpr uint32_t kAttrIndexRoot = 0x90;
constexpr uint32_t kAttrIndexAllocation = 0xA0;
constexpr uint32_t kAttrEnd = 0xFFFFFFFF;

constexpr uint32_t kFileNameDirectory = 0x10000000;
constexpr uint8_t kNamespaceWin32 = 1;

// The fields of an attribute header the walk uses, read from the record with
// bounds checks (bytes past the record read as 0).
struct AttributeHeader {
    uint32_t offset = 0;  // of the attribute within the record
    uint32_t type = 0;
    uint32_t length = 0;
    bool non_resident = false;
    uint8_t name_length = 0;
    // Resident.
    uint32_t value_length = 0;
    uint16_t value_offset = 0;
    // Non-resident.
    uint64_t first_vcn = 0;
    uint64_t last_vcn = 0;
    uint16_t runs_offset = 0;
    uint64_t allocated_size = 0;
    uint64_t real_size = 0;

    static AttributeHeader Read(ByteView record, uint32_t offset);
};

// Where the bytes of one data attribute come from, piece by piece.
struct DataExtent {
    enum class Kind : uint8_t { Resident, Clusters, Zeros };
    uint64_t offset = 0;  // within the attribute's data
    uint64_t length = 0;  // bytes
    Kind kind = Kind::Zeros;
    uint64_t source = 0;  // Resident: offset in the record; Clusters: first cluster
};

struct DataLayout {
    uint64_t size = 0;  // bytes of data; parts no extent covers read as zeros
    std::vector<DataExtent> extents;
    uint32_t error = 0;  // set when the extents stop short (value or run list broken)
};

class CMFTRecord {
public:
    static constexpr size_t kStandardInformationSize = 40;
    static constexpr size_t kFileNameSize = 1090;

    explicit CMFTRecord(const FileHandle* volume) : volume_(volume) {}

    uint32_t Setup(uint64_t volume_start, uint32_t record_size, uint32_t cluster_size);

    // Puts the update-sequence words back at the end of every sector. Words
    // that do not carry the sequence number are left as they are.
    static void ApplyFixups(uint8_t* record, uint32_t size, uint32_t sector_size);

    // offset: where the record starts in bytes; on success the offset of its
    // first attribute.
    uint32_t CheckHeader(const uint8_t* bytes, uint32_t length, uint32_t& offset);
    uint32_t Parse(const uint8_t* bytes, uint32_t length, Stream* output);
    // One step of the attribute walk at offset; true while it goes on.
    bool ParseAttribute(uint32_t& type, Stream* output, const uint8_t* bytes, uint32_t length,
                        uint32_t& offset, uint32_t& error);
    // Appends the attribute's data to output (a named attribute adds nothing).
    uint32_t ExtractAttribute(const uint8_t* bytes, uint32_t length,
                              const AttributeHeader& header, Stream& output);
    // Appends bytes bytes from the cluster on; bytes becomes what was delivered.
    uint32_t ReadClusters(uint64_t first_cluster, Stream& output, uint64_t& bytes);

    // Where the data of a data attribute lies; nothing for a named one.
    DataLayout MapData(ByteView record, const AttributeHeader& header) const;

    // Largest stream size ExtractAttribute may produce; a larger one is
    // refused before anything is allocated.
    void set_output_limit(uint64_t bytes) { output_limit_ = bytes; }

    bool in_use() const { return in_use_; }
    // The record's sequence number: a reference to it must carry the same.
    uint16_t sequence() const { return sequence_; }
    uint64_t data_size() const { return data_size_; }
    // The walk met a named $DATA attribute (a stream beside the file's data).
    bool has_named_data() const { return has_named_data_; }
    const std::array<uint8_t, kStandardInformationSize>& standard_information() const {
        return standard_information_;
    }
    // The kept $FILE_NAME value; bytes past what the value held read as 0.
    ByteView file_name() const { return {file_name_.data(), file_name_length_}; }
    uint64_t parent_reference() const { return file_name().le64(0x00); }
    uint64_t allocated_size() const { return file_name().le64(0x28); }
    uint32_t file_name_flags() const { return file_name().le32(0x38); }
    uint8_t name_namespace() const { return file_name().u8(0x41); }
    // The name, up to its first NUL character.
    std::u16string name() const;

    uint32_t record_size() const { return record_size_; }
    uint32_t cluster_size() const { return cluster_size_; }
    uint64_t volume_start() const { return volume_start_; }

private:
    const FileHandle* volume_;
    uint32_t record_size_ = 0;
    uint32_t cluster_size_ = 0;
    uint64_t volume_start_ = 0;
    uint64_t output_limit_ = uint64_t(std::numeric_limits<int64_t>::max());
    std::array<uint8_t, kStandardInformationSize> standard_information_{};
    // Only the first file_name_length_ bytes are meaningful: a record is
    // parsed for every MFT entry, so the buffer is not cleared each time.
    std::array<uint8_t, kFileNameSize> file_name_;
    size_t file_name_length_ = 0;
    uint64_t data_size_ = 0;
    bool has_named_data_ = false;
    bool in_use_ = false;
    uint16_t sequence_ = 0;
    std::vector<uint8_t> read_buffer_;
};

}  // namespace kolvex
