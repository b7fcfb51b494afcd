// SPDX-License-Identifier: GPL-3.0-or-later
// Named data streams of an NTFS file ("photo.jpg:Zone.Identifier", resource
// data): listed beside the file's own data and restored on their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/stream.h"
#include "ntfs/ntfs_drive.h"
#include "platform/byte_view.h"
#include "platform/file_handle.h"

namespace kolvex {

struct NamedStream {
    std::u16string name;
    uint64_t size = 0;
    // Its data is sound and lies wholly on the volume.
    bool within_volume = false;
};

// The named $DATA attributes of a record in memory (fix-ups applied), in
// record order; attributes held in extension records are not seen.
std::vector<NamedStream> ListNamedStreams(const CNTFSDrive& drive, ByteView record);

// Writes the data of the stream of that name of record (index +
// kFirstUserRecord) read from the volume; a Win32 error code, 0 on success.
uint32_t RestoreNamedStream(CNTFSDrive& drive, const FileHandle& volume, uint32_t index,
                            const std::u16string& name, Stream& output);

}  // namespace kolvex
