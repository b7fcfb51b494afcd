// SPDX-License-Identifier: GPL-3.0-or-later
#include "partitions/partitioned_disk.h"

#include "filesystems/file_system_table.h"
#include "platform/last_error.h"

namespace kolvex {

// While busy (during OpenHandle) the list reads as empty rather than partly built.
int PartitionedDisk::GetFoundFilesCount() { return IsBusy() ? 0 : int(total_); }

bool PartitionedDisk::UpdateFileFirstClusterData() {
    if (IsBusy()) return false;
    bool any = false;
    // The call sits on the right of |=, so every partition is asked even after one answers true.
    for (Part& part : parts_) any |= part.undeleter->UpdateFileFirstClusterData();
    return any;
}

// Parts lie back to back in index order. With part A at 0 holding 10 records and B at 10 holding
// 5, index 12 gives B with inner 2. Writing the test as index - first_index < count keeps the sum
// from wrapping.
PartitionedDisk::Part* PartitionedDisk::Locate(uint32_t index, uint32_t& inner) {
    for (Part& part : parts_) {
        if (index >= part.first_index && index - part.first_index < part.count) {
            inner = index - part.first_index;
            return &part;
        }
    }
    return nullptr;
}

int PartitionedDisk::GetFileInfo(uint32_t index, FoundFileInfo* info) {
    if (IsBusy()) return 0;
    uint32_t inner = 0;
    Part* part = Locate(index, inner);
    if (!part) {
        SetLastError(KOLVEX_ERROR_INVALID_PARAMETER);
        return 0;
    }
    const int result = part->undeleter->GetFileInfo(inner, info);
    // paths_ and paths_wide_ are indexed by the whole-disk index, so the partition's own path
    // pointers are replaced by the prefixed copies built at open.
    if (result & KOLVEX_INFO_NAMES) {
        info->path = paths_[index].c_str();
        info->path_wide = paths_wide_[index].c_str();
    }
    return result;
}

bool PartitionedDisk::RestoreErasedFile(uint32_t index, const char16_t* target) {
    if (IsBusy()) return false;
    uint32_t inner = 0;
    Part* part = Locate(index, inner);
    if (!part) {
        SetLastError(KOLVEX_ERROR_INVALID_PARAMETER);
        return false;
    }
    return part->undeleter->RestoreErasedFile(inner, target);
}

bool PartitionedDisk::OpenHandle(FileHandle handle) {
    // The second argument tells whether partitions were already opened.
    if (!AcceptsOpenRequest(handle, !parts_.empty())) return false;
    BusyScope busy(*this);
    table_ = ReadPartitionTable(handle);
    for (const PartitionEntry& entry : table_.entries) {
        std::unique_ptr<IUndeleter> undeleter =
                OpenFileSystem(handle.Window(entry.offset, entry.length), mode_, Options());
        if (!undeleter) continue;
        Part part;
        part.entry = entry;
        part.first_index = total_;
        const int count = undeleter->GetFoundFilesCount();
        // A negative count from a partition is taken as no records.
        part.count = count > 0 ? uint32_t(count) : 0;
        part.undeleter = std::move(undeleter);

        const std::string prefix = "\\p" + std::to_string(entry.number);
        // The prefix is plain ASCII, so widening it char by char gives the same text.
        const std::u16string prefix_wide(prefix.begin(), prefix.end());
        for (uint32_t i = 0; i < part.count; ++i) {
            FoundFileInfo info{};
            info.struct_size = KOLVEX_FOUND_FILE_INFO_SIZE;
            info.request = KOLVEX_INFO_NAMES;
            part.undeleter->GetFileInfo(i, &info);
            // FAT paths start with "\", NTFS ones do not.
            std::string path = info.path ? info.path : "";
            std::u16string wide = info.path_wide ? info.path_wide : u"";
            // "\p2" and "dir\file" become "\p2\dir\file". An empty path stays empty and gives just
            // the prefix.
            if (!path.empty() && path[0] != '\\') path.insert(0, 1, '\\');
            if (!wide.empty() && wide[0] != u'\\') wide.insert(0, 1, u'\\');
            paths_.push_back(prefix + path);
            paths_wide_.push_back(prefix_wide + wide);
        }
        total_ += part.count;
        parts_.push_back(std::move(part));
    }
    // A table whose partitions all fail to open counts as a failed open.
    if (parts_.empty()) {
        SetLastError(KOLVEX_ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

}  // namespace kolvex
