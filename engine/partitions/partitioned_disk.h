// SPDX-License-Identifier: GPL-3.0-or-later
// PartitionedDisk: the deleted-file search of a whole disk or disk image.
// Reads its partition table and lists the deleted files of every partition
// whose file system the engine reads, one after the other. Each record's
// path starts with the partition's segment "\pN" (N as Linux numbers the
// partition nodes), so callers can tell and narrow the partitions.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "contract/found_file.h"
#include "contract/volume_undeleter.h"
#include "platform/partition_table.h"
#include "platform/file_handle.h"

namespace kolvex {

class PartitionedDisk final : public VolumeUndeleter {
public:
    explicit PartitionedDisk(int32_t mode_flags, const OpenOptions& options = {}) : mode_(mode_flags) {
        SetOptions(options);
    }

    UndeleterKind GetUndeleterKind() const override { return UndeleterKind::PartitionedDisk; }
    int GetFoundFilesCount() override;
    bool UpdateFileFirstClusterData() override;
    int GetFileInfo(uint32_t index, FoundFileInfo* info) override;
    bool RestoreErasedFile(uint32_t index, const char16_t* target) override;

    // False when the disk has no partition table or no partition with a file
    // system the engine reads.
    bool OpenHandle(FileHandle handle) override;

    struct Part {
        PartitionEntry entry;
        std::unique_ptr<IUndeleter> undeleter;
        uint32_t first_index = 0;  // of this partition's records in the whole list
        uint32_t count = 0;
    };
    const std::vector<Part>& parts() const { return parts_; }
    const PartitionTable& table() const { return table_; }

private:
    // The partition holding record index, and the index inside it.
    Part* Locate(uint32_t index, uint32_t& inner);

    int32_t mode_;
    PartitionTable table_;
    std::vector<Part> parts_;
    std::vector<std::string> paths_;
    std::vector<std::u16string> paths_wide_;
    uint32_t total_ = 0;
};

}  // namespace kolvex
