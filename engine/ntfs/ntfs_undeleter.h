// SPDX-License-Identifier: GPL-3.0-or-later
// NtfsUndelete: lists deleted files of an NTFS volume from its MFT.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "contract/folder_paths.h"
#include "contract/found_file.h"
#include "contract/volume_undeleter.h"
#include "ntfs/ntfs_drive.h"
#include "platform/file_handle.h"

namespace kolvex {

class NtfsUndelete final : public VolumeUndeleter {
public:
    NtfsUndelete();
    ~NtfsUndelete() override;

    UndeleterKind GetUndeleterKind() const override { return UndeleterKind::Ntfs; }
    int GetFoundFilesCount() override;
    // NTFS records need no resolving: always false.
    bool UpdateFileFirstClusterData() override;
    int GetFileInfo(uint32_t index, FoundFileInfo* info) override;
    bool RestoreErasedFile(uint32_t index, const char16_t* target) override;

    // False when the volume is not NTFS.
    bool OpenHandle(FileHandle handle) override;

    const std::vector<FoundFile>& files() const { return files_; }
    const CNTFSDrive& drive() const { return drive_; }
    // The folder path a found file is listed under.
    const std::u16string& PathOf(uint32_t index) const { return folders_.wide(folder_of_.at(index)); }
    const FolderPaths& folders() const { return folders_; }

private:
    void Search();
    void AddFile(uint32_t record, std::u16string_view name, uint64_t size, uint32_t flags,
                 uint64_t modification_time, bool within_volume);
    // A named data stream of the file just added, listed as "name:stream".
    void AddNamedStream(std::u16string_view file_name, std::u16string&& stream_name,
                        uint64_t size, bool within_volume);
    // The listed state, worked out once: compressed units that decode, and
    // first bytes of the format the name says.
    uint8_t StateOf(uint32_t index);

    FileHandle handle_;
    CNTFSDrive drive_;
    std::vector<FoundFile> files_;
    // Every folder's path once; each found file's folder by its index.
    FolderPaths folders_{FolderPaths::Style::Relative};
    std::vector<uint32_t> folder_of_;
    // Records of named streams: the stream's name by record index.
    std::unordered_map<uint32_t, std::u16string> stream_names_;
    // Compressed records whose data the volume cannot hold (listed as not
    // recoverable): restoring them would write the length they claim.
    std::unordered_set<uint32_t> beyond_volume_;
    std::unordered_set<uint32_t> compressed_;
    bool opened_ = false;
};

// An NTFS time (100-ns ticks since 1601, UTC) as Unix time; unknown for 0.
FileTime FileTimeFromNtfs(uint64_t ticks);

// True when the name's text after its last '.' is JPG, JPEG or JFIF in any
// case.
bool HasJpegExtension(std::u16string_view name);

}  // namespace kolvex
