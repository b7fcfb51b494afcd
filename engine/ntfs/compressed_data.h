// SPDX-License-Identifier: GPL-3.0-or-later
// The unnamed data of NTFS records that are compressed (LZNT1, units of
// 2^n clusters, 16 as a rule) or encrypted (EFS).
#pragma once

#include <cstdint>

#include "io/stream.h"
#include "ntfs/mft_record.h"
#include "platform/byte_view.h"
#include "platform/file_handle.h"

namespace kolvex {

// Win32 ERROR_FILE_ENCRYPTED: the restore of an EFS file, whose bytes are
// useless without the owner's key, is refused with it.
constexpr uint32_t kNtfsFileEncrypted = 6002;

constexpr uint16_t kAttrFlagCompressed = 0x0001;
constexpr uint16_t kAttrFlagEncrypted = 0x4000;
// The same bits among a file's attributes ($FILE_NAME, $STANDARD_INFORMATION).
constexpr uint32_t kFileAttributeCompressed = 0x0800;
constexpr uint32_t kFileAttributeEncrypted = 0x4000;

struct UnnamedData {
    bool found = false;
    AttributeHeader header;
    uint16_t flags = 0;
    uint8_t unit_shift = 0;  // log2 of clusters per compression unit
};

// The unnamed $DATA attribute of a record with its fix-ups applied.
UnnamedData FindUnnamedData(CMFTRecord& parser, const uint8_t* record, uint32_t record_size);

struct CompressedOutcome {
    uint32_t error = 0;     // a read or write failure, or a broken run list
    bool damaged = false;   // some unit did not decode: its bytes are zeros
};

// Writes the decompressed data (output may be null: only checks that every
// unit decodes). Sparse units are zeros; a unit of all its clusters is
// stored raw. volume_bytes bounds every read; the output is at most
// max_output bytes.
CompressedOutcome WriteCompressedData(const FileHandle& volume, uint64_t volume_start,
                                      uint64_t volume_bytes, uint32_t cluster_size,
                                      ByteView record, const UnnamedData& data, Stream* output,
                                      uint64_t max_output);

}  // namespace kolvex
