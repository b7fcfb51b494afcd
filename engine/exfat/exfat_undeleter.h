// SPDX-License-Identifier: GPL-3.0-or-later
// ExFatUndelete: lists deleted files of an exFAT volume by walking its
// directory tree (live and deleted folders), and restores them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "claims/cluster_space.h"
#include "contract/folder_paths.h"
#include "contract/found_file.h"
#include "contract/volume_undeleter.h"
#include "exfat/exfat_volume.h"
#include "io/stream.h"
#include "platform/file_handle.h"

namespace kolvex {

// Directories read at most, and entries of one directory (exFAT caps a
// directory at 256 MiB, 8 Mi entries): a crafted tree cannot loop or grow
// without end.
constexpr uint32_t kExFatMaxDirectories = 1u << 20;
constexpr uint64_t kExFatMaxDirectoryBytes = 256ull << 20;

// The checksum of an entry set as the volume computed it while the set was
// in use: bytes 2 and 3 of the first entry are left out, and the in-use bit
// of every entry type counts as set.
uint16_t ExFatSetChecksum(ByteView set);

class ExFatUndelete final : public VolumeUndeleter, public ClusterSpace {
public:
    explicit ExFatUndelete(int32_t mode_flags) : mode_(mode_flags) {}
    ~ExFatUndelete() override;

    UndeleterKind GetUndeleterKind() const override { return UndeleterKind::ExFat; }
    int GetFoundFilesCount() override;
    bool UpdateFileFirstClusterData() override { return false; }
    int GetFileInfo(uint32_t index, FoundFileInfo* info) override;
    bool RestoreErasedFile(uint32_t index, const char16_t* target) override;

    // False (error 87) when the volume is not exFAT.
    bool OpenHandle(FileHandle handle) override;

    struct Extra {
        uint64_t valid_length = 0;
        bool contiguous = false;
        bool checksum_ok = true;
        uint32_t folder = 0;  // in folders()
    };
    const std::vector<FoundFile>& files() const { return files_; }
    const std::vector<Extra>& extras() const { return extras_; }
    const FolderPaths& folders() const { return folders_; }
    // Whether the allocation bitmap marks the cluster holding the byte at
    // offset (from the volume's start) in use.
    bool AllocatedAt(uint64_t offset);
    // 0 to 3 as on FAT; a set whose checksum does not match is at best 3.
    uint8_t ComputeState(uint32_t index);

    // The heap's clusters as the layer above checks claims against them.
    const FileHandle& volume() const override { return handle_; }
    uint64_t base() const override { return 0; }
    const ClusterMap& clusters() const override { return layout_; }
    uint64_t ClustersOnMedium() const override;
    bool Taken(uint32_t c) const override { return volume_->InUse(c); }
    uint64_t FirstTaken(uint32_t first, uint64_t count) const override;

private:
    struct Directory;
    void Walk();
    void ReadDirectory(const Directory& dir, std::vector<Directory>& pending);
    // A stream over a found file's bytes (zeros past its valid length).
    std::unique_ptr<Stream> OpenFile(uint32_t index);
    bool FitsTheHeap(const FoundFile& file) const;
    // Where the heap's clusters lie, for readers below the file systems.
    struct Layout final : ClusterMap {
        ExFatGeometry g;
        uint32_t SectorBytes() const override { return g.bytes_per_sector; }
        uint32_t ClusterBytes() const override { return g.bytes_per_cluster; }
        uint32_t ClusterBound() const override {
            return uint32_t(std::min<uint64_t>(uint64_t(g.cluster_count) + 2, UINT32_MAX));
        }
        uint64_t DataClusterOffset(uint32_t c) const override { return g.ClusterOffset(c); }
    };

    int32_t mode_;
    FileHandle handle_;
    std::unique_ptr<ExFatVolume> volume_;
    Layout layout_;
    std::vector<FoundFile> files_;
    std::vector<Extra> extras_;
    FolderPaths folders_{FolderPaths::Style::Leading};
    std::vector<bool> seen_;  // folder clusters read, during the walk
};

}  // namespace kolvex
