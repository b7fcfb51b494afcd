// SPDX-License-Identifier: GPL-3.0-or-later
// NtfsFolders: the folder of each deleted file, from the parent references
// of the directory records, each directory's path built once from its
// parent's.
//
// The paths are those CNTFSDrive::BuildPath gives walking up from a file,
// with a cap on their length: a parent whose record now holds something
// else is listed under kOrphanFolder, and a chain of directories that
// comes back to itself ends where it returns.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "contract/folder_paths.h"
#include "ntfs/ntfs_drive.h"

namespace kolvex {

class NtfsFolders {
public:
    NtfsFolders(CNTFSDrive& drive, FolderPaths& folders) : drive_(drive), folders_(folders) {}

    // The folder of a file whose $FILE_NAME names parent_reference.
    uint32_t FolderOf(uint64_t parent_reference);

private:
    // The folder of directory record, reached by a reference that names it.
    uint32_t DirectoryFolder(uint32_t record, const CNTFSDrive::Directory& dir);
    // Folders for a loop of directory records, each member's parent the
    // next one's record.
    void ResolveLoop(const std::vector<uint32_t>& loop,
                     const std::vector<const CNTFSDrive::Directory*>& dirs);
    uint32_t Orphans();

    CNTFSDrive& drive_;
    FolderPaths& folders_;
    // Directories whose folder is made, by record number.
    std::unordered_map<uint32_t, uint32_t> made_;
    uint32_t orphans_ = UINT32_MAX;
};

}  // namespace kolvex
