// SPDX-License-Identifier: GPL-3.0-or-later
// CKolvex: the FAT undeleter. Lists deleted entries of FAT12/16/32 volumes
// and restores what it found; a full scan (fullscan/) reads any volume
// through one, and has its own records read back the way the volume reads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "claims/claimed_extents.h"
#include "claims/cluster_space.h"
#include "contract/cluster_owners.h"
#include "contract/folder_paths.h"
#include "contract/found_file.h"
#include "contract/volume_undeleter.h"
#include "fat/dir_entry.h"
#include "fat/fat_table.h"
#include "fat/geometry.h"
#include "io/fragment_reader.h"
#include "io/restore_target.h"
#include "io/volume_reader.h"
#include "platform/file_handle.h"
#include "platform/text.h"

namespace kolvex {

class CKolvex final : public VolumeUndeleter, public ClusterSpace {
public:
    explicit CKolvex(int32_t mode_flags, int code_page = 437);
    ~CKolvex() override;

    UndeleterKind GetUndeleterKind() const override { return UndeleterKind::Fat; }
    int GetFoundFilesCount() override;
    bool UpdateFileFirstClusterData() override;
    int GetFileInfo(uint32_t index, FoundFileInfo* info) override;
    bool RestoreErasedFile(uint32_t index, const char16_t* target) override;

    bool OpenHandle(FileHandle handle) override;
    // The volume that starts at a record of parent's (a partition's first
    // cluster, found by a listing or a full scan).
    bool OpenPartition(CKolvex& parent, FoundFile& record);
    // The full scan (fullscan/) reads the volume through this object and
    // keeps its records here, restored and described as listed ones are.
    bool OpenForScan(FileHandle handle, uint32_t block_size);
    bool OpenEmbeddedForScan(CKolvex& parent, FoundFile& record, uint32_t block_size);
    // What GetFileInfo, a restore and UpdateFileFirstClusterData do for one
    // record read the way this volume reads: a listed one, or one a full
    // scan of the volume keeps in its own list.
    int Describe(FoundFile& file, FoundFileInfo& info);
    bool RestoreRecord(FoundFile& file, const char16_t* target);
    void Refresh(FoundFile& file);
    // A FAT volume is open (a listing, or a scan of one).
    bool HoldsFatVolume() const { return has_geometry_ && geometry_.fat_type != 0; }
    bool HasFatTable() const { return geometry_.fat_type != 0 && fat_size_ != 0; }
    void TrackClusters() { mode_ |= KOLVEX_TRACK_CLUSTERS; }
    const FileHandle& handle() const { return handle_; }
    VolumeReader* reader() { return reader_.get(); }
    // The listed files, as partitions are opened from them.
    std::vector<FoundFile>& records() { return files_; }

    const FatGeometry& geometry() const { return geometry_; }
    // The folder a listed file was found in, as GetFileInfo hands it out.
    const std::string& PathOf(const FoundFile& file) const { return folders_.utf8(file.folder); }
    const std::u16string& PathWideOf(const FoundFile& file) const { return folders_.wide(file.folder); }
    const std::vector<FoundFile>& files() const { return files_; }
    uint64_t base() const override { return base_; }

    // What the layer above learns of this volume's clusters: a cluster is
    // taken when the walk saw a folder or (tracking clusters) a live file
    // in it.
    const FileHandle& volume() const override { return handle_; }
    const ClusterMap& clusters() const override { return geometry_; }
    uint64_t ClustersOnMedium() const override { return ClustersOnVolume(); }
    bool Taken(uint32_t c) const override { return IsMarked(c); }
    uint64_t FirstTaken(uint32_t first, uint64_t count) const override;
    uint64_t fat_copy_size() const { return fat_size_; }
    int32_t mode_flags() const { return mode_; }

    uint32_t ResolveFirstCluster(uint32_t cluster, const std::string& extension);
    // The clusters a restore reads straight from the first one: the FAT
    // chain, and consecutive clusters once a free entry is met.
    ClaimedExtents ClaimOf(const FoundFile& file) const;
    uint32_t NextCluster(uint32_t c, bool deleted_chain, bool root);
    bool IsMarked(uint32_t c) const;
    // A file or folder holds the cluster (after a walk with cluster tracking).
    bool HoldsCluster(uint32_t c) const { return InUse(c); }
    // Decides once whether a listed deleted file is read from the free
    // clusters around ones in use instead of straight on; sets its pieces
    // when it is.
    void PlanReading(FoundFile& file);
    // The state of the reading a restore of the file uses.
    uint8_t StateOf(FoundFile& file);
    // The bytes a restore of the file reads: its pieces, or its claim.
    FragmentReader ReadingOf(const FoundFile& file) const;

private:
    struct DirFrame;

    bool OpenVolume(FileHandle handle, uint32_t block_size);
    bool InitVolume(uint64_t start, uint32_t sector_size, uint32_t block_size, uint32_t hint);
    bool PrepareEmbedded(CKolvex& parent, FoundFile& record, uint32_t block_size);
    bool ListDeleted();

    // The directory walk, depth first with an explicit stack so that no
    // nesting depth can exhaust the thread's stack.
    void WalkDirectoryTree(uint32_t root_cluster);
    // Quick-formatted volumes (orphan_search.cpp): nothing found and a FAT
    // all but empty; then the old folders are searched for in the data area.
    bool LooksQuickFormatted() const;
    void SearchOrphanDirectories();
    // Walks the folder at cluster c as a deleted one, from the current path.
    void WalkOrphanDirectory(uint32_t c);
    bool EnterDirectory(std::vector<DirFrame>& stack, uint32_t c, bool deleted, bool root,
                        bool restore_on_leave, uint64_t saved_position, uint32_t saved_folder);
    void ContinueDirectory(std::vector<DirFrame>& stack);
    void LeaveDirectory(std::vector<DirFrame>& stack);
    bool IsPlausibleEntry(const FatDirEntry& entry) const;
    static bool IsDotEntry(const FatDirEntry& entry);
    void AddLongNameFragment(const FatDirEntry& entry);
    void RecordEntry(const FatDirEntry& entry);
    void MarkLiveChain(uint32_t first, uint32_t size);
    void EnterSubdirectoryPath(const FatDirEntry& entry);
    // The reader to cluster c (of the FAT12/16 root region when root).
    void SeekCluster(uint32_t c, bool root);
    // Clusters past the image or device can be neither marked nor read.
    bool OnMedium(uint32_t c) const { return c < mark_bits_; }
    void Mark(uint32_t c);
    void ResolveIfNeeded(FoundFile& file);
    // A cluster another file or a directory holds: FAT entry set, or marked.
    bool InUse(uint32_t c) const;
    // Free clusters in [from, to) (fragment_plan.cpp).
    uint64_t FreeBetween(uint64_t from, uint64_t to);
    // The cluster bound as far as the volume really reaches: a boot sector
    // may claim far more clusters than the image or device holds.
    uint64_t ClustersOnVolume() const;
    // Photos (photo_plan.cpp): the reading whose decode reaches the end,
    // straight, around clusters in use, or also around the clusters other
    // deleted entries held; damaged when none does.
    bool StartsLikeJpeg(uint32_t c);
    void PlanPhoto(FoundFile& file, uint64_t needed);
    // First cluster and the clusters its size needs, of every listed entry,
    // by first cluster; with confirmed, only of those whose own bytes say
    // the clusters are theirs (a signature, a photo's end marker).
    const std::vector<ClusterRun>& DeletedExtents(bool confirmed);

    int32_t mode_;
    FileHandle handle_;
    FatGeometry geometry_;
    bool has_geometry_ = false;
    std::unique_ptr<VolumeReader> reader_;
    FatTable fat_;
    uint64_t fat_size_ = 0;
    uint64_t base_ = 0;
    uint64_t volume_bytes_ = 0;
    // Clusters seen in use by the walk, one bit each, in pages made on the
    // first mark: an empty or sparse volume costs nothing for its size.
    static constexpr uint32_t kMarkPageBits = 1u << 16;
    std::vector<std::unique_ptr<uint8_t[]>> marks_;
    uint64_t mark_bits_ = 0;
    // The clusters of deleted photos a decoder read to their end, as merged
    // [first, end) spans in order: their bytes are the photo's, whatever
    // other entries claim.
    const std::vector<std::pair<uint64_t, uint64_t>>& DecodedPhotoSpans();
    bool OverlapsDecodedPhoto(const ClaimedExtents& claim);
    std::vector<std::pair<uint64_t, uint64_t>> decoded_photos_;
    bool decoded_photos_known_ = false;
    std::vector<ClusterRun> deleted_extents_[2];
    bool deleted_extents_known_[2] = {false, false};
    CodePage codepage_;
    std::u16string lfn_;
    // Every folder's path once, shared by its files; the walk's current one.
    FolderPaths folders_{FolderPaths::Style::Leading};
    uint32_t folder_ = FolderPaths::kRoot;
    std::vector<FoundFile> files_;
    std::vector<uint32_t> free_from_block_;  // free clusters from a block on
    uint64_t join_steps_left_ = UINT64_MAX;  // clusters the joins may still walk (max: not yet set)
};

}  // namespace kolvex
