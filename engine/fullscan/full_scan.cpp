// SPDX-License-Identifier: GPL-3.0-or-later
// The full scan's entry points: they open the volume (or the embedded
// one), ask the file system that knows the volume which clusters its files
// hold, and hand the clusters to the carving scan.
#include "fullscan/full_scan.h"

#include <algorithm>

#include "carving/cluster_scan.h"
#include "exfat/exfat_undeleter.h"
#include "ntfs/ntfs_drive.h"
#include "platform/last_error.h"
#include "platform/partition_table.h"

namespace kolvex {

namespace {

// The clusters of a FAT volume as its directory walk left them: in use
// (FAT entry set, or a folder's), and held by deleted entries.
class FatOwners final : public ClusterOwners {
public:
    explicit FatOwners(CKolvex& walked) : walked_(walked) {
        const uint32_t bpc = walked.geometry().bytes_per_cluster;
        for (const FoundFile& file : walked.files()) {
            const uint32_t first = file.cluster_as_found;
            if (file.size_low() == 0 || bpc == 0 || !walked.geometry().IsDataCluster(first)) continue;
            const uint64_t count = (uint64_t(file.size_low()) + bpc - 1) / bpc;
            extents_.push_back({first, uint64_t(first) + count});
        }
        std::sort(extents_.begin(), extents_.end());
        // Merged, so that one search answers.
        std::vector<std::pair<uint64_t, uint64_t>> merged;
        for (const auto& e : extents_) {
            if (!merged.empty() && e.first <= merged.back().second)
                merged.back().second = std::max(merged.back().second, e.second);
            else
                merged.push_back(e);
        }
        extents_ = std::move(merged);
    }
    bool Live(uint32_t cluster) const override { return walked_.HoldsCluster(cluster); }
    bool Explained(uint32_t cluster) const override {
        if (Live(cluster)) return true;
        const auto after = std::upper_bound(extents_.begin(), extents_.end(),
                                            std::pair<uint64_t, uint64_t>{cluster, UINT64_MAX});
        return after != extents_.begin() && cluster < std::prev(after)->second;
    }

private:
    CKolvex& walked_;
    std::vector<std::pair<uint64_t, uint64_t>> extents_;  // [first, end) of deleted entries
};

// An exFAT volume scanned in 512-byte units: its allocation bitmap says
// which units live files hold. Deleted entries are not weighed here.
class ExFatOwners final : public ClusterOwners {
public:
    explicit ExFatOwners(std::unique_ptr<ExFatUndelete> listed) : listed_(std::move(listed)) {}
    bool Live(uint32_t unit) const override {
        return unit >= 2 && listed_->AllocatedAt(uint64_t(unit - 2) * 512);
    }
    bool Explained(uint32_t unit) const override { return Live(unit); }

private:
    std::unique_ptr<ExFatUndelete> listed_;  // its bitmap reads go through a page cache
};

// An NTFS volume scanned in 512-byte units: $Bitmap says which clusters
// live files (and the file system itself) hold.
class NtfsOwners final : public ClusterOwners {
public:
    NtfsOwners(std::vector<uint8_t> bitmap, uint32_t cluster_size)
        : bitmap_(std::move(bitmap)), cluster_size_(cluster_size) {}
    bool Live(uint32_t unit) const override {
        if (unit < 2) return false;
        const uint64_t cluster = uint64_t(unit - 2) * 512 / cluster_size_;
        return cluster / 8 < bitmap_.size() && (bitmap_[size_t(cluster / 8)] >> (cluster % 8) & 1) != 0;
    }
    bool Explained(uint32_t unit) const override { return Live(unit); }

    // Null when the volume is not NTFS or its $Bitmap cannot be read.
    static std::unique_ptr<ClusterOwners> Open(const FileHandle& handle) {
        // Up to 64 MiB of bitmap: a 2 TiB volume of 4 KiB clusters.
        constexpr uint64_t kMaxBitmap = 64 << 20;
        CNTFSDrive drive;
        drive.SetHandle(&handle);
        drive.SetStart(0, 512);
        if (drive.OpenDrive() != 0) return nullptr;
        std::vector<uint8_t> bitmap = drive.ReadClusterBitmap(kMaxBitmap);
        if (bitmap.empty()) return nullptr;
        return std::make_unique<NtfsOwners>(std::move(bitmap), drive.cluster_size());
    }

private:
    std::vector<uint8_t> bitmap_;
    uint32_t cluster_size_;
};

// An exFAT volume's allocation bitmap, or else an NTFS volume's records:
// null when the volume is neither.
std::unique_ptr<ClusterOwners> ExFatOrNtfsOwners(const FileHandle& volume) {
    auto listed = std::make_unique<ExFatUndelete>(KOLVEX_MODE_ALL);
    if (listed->OpenHandle(volume.Duplicate())) return std::make_unique<ExFatOwners>(std::move(listed));
    return NtfsOwners::Open(volume);
}

// A whole disk scanned in 512-byte units: each partition's own file system
// says which of its units live files hold, as the scan of that partition
// alone would.
class PartitionedOwners final : public ClusterOwners {
public:
    // Null when the disk has no partition whose file system can tell.
    static std::unique_ptr<ClusterOwners> Open(const FileHandle& disk) {
        auto owners = std::make_unique<PartitionedOwners>();
        for (const PartitionEntry& entry : ReadPartitionTable(disk).entries) {
            if (entry.offset % 512 != 0) continue;
            Part part;
            part.first = entry.offset / 512;
            part.end = (entry.offset + entry.length) / 512;
            FileHandle handle = FileHandle::OpenPartitionOf(disk, entry.number);
            if (!handle.valid()) continue;
            auto walked = std::make_unique<CKolvex>(KOLVEX_MODE_ALL);
            if (walked->OpenHandle(handle.Duplicate()) && walked->geometry().bytes_per_cluster != 0) {
                part.data_start = walked->geometry().DataClusterOffset(2);
                part.cluster_bytes = walked->geometry().bytes_per_cluster;
                part.owners = std::make_unique<FatOwners>(*walked);
                part.walked = std::move(walked);
            } else {
                part.owners = ExFatOrNtfsOwners(handle);
            }
            if (part.owners) owners->parts_.push_back(std::move(part));
        }
        if (owners->parts_.empty()) return nullptr;
        return owners;
    }

    bool Live(uint32_t unit) const override {
        const auto [part, inner] = Locate(unit);
        return part && part->owners->Live(inner);
    }
    bool Explained(uint32_t unit) const override {
        const auto [part, inner] = Locate(unit);
        return part && part->owners->Explained(inner);
    }

private:
    struct Part {
        uint64_t first = 0;  // in 512-byte sectors of the disk
        uint64_t end = 0;
        std::unique_ptr<CKolvex> walked;  // FAT: the walk the owners read
        uint64_t data_start = 0;          // FAT: byte offset of cluster 2
        uint32_t cluster_bytes = 0;       // FAT: 0 for 512-byte units
        std::unique_ptr<ClusterOwners> owners;
    };

    // The partition holding a disk unit and the unit in that partition's
    // own terms (its cluster on FAT).
    std::pair<const Part*, uint32_t> Locate(uint32_t unit) const {
        if (unit < 2) return {nullptr, 0};
        const uint64_t sector = uint64_t(unit) - 2;
        for (const Part& part : parts_) {
            if (sector < part.first || sector >= part.end) continue;
            const uint64_t offset = (sector - part.first) * 512;
            uint64_t inner;
            if (part.cluster_bytes == 0) {
                inner = offset / 512 + 2;
            } else {
                if (offset < part.data_start) return {nullptr, 0};  // boot sector, tables, fixed root
                inner = (offset - part.data_start) / part.cluster_bytes + 2;
            }
            if (inner > UINT32_MAX) return {nullptr, 0};
            return {&part, uint32_t(inner)};
        }
        return {nullptr, 0};
    }

    std::vector<Part> parts_;
};

}  // namespace

bool FullScan::Scan(const std::string& utf8_path, ScanCallback callback, intptr_t user,
                    uint32_t block_size) {
    if (volume_.HoldsFatVolume()) {
        SetLastError(KOLVEX_ERROR_INVALID_PARAMETER);
        return false;
    }
    FileHandle handle = FileHandle::OpenVolume(utf8_path);
    if (!handle.valid()) return false;
    return ScanHandle(std::move(handle), callback, user, block_size);
}

bool FullScan::ScanHandle(FileHandle handle, ScanCallback callback, intptr_t user,
                          uint32_t block_size) {
    BusyScope busy(*this);
    if (volume_.HoldsFatVolume()) {
        SetLastError(KOLVEX_ERROR_INVALID_PARAMETER);
        return false;
    }
    if (!volume_.OpenForScan(std::move(handle), block_size)) return false;
    // The directory walk of a FAT volume, or an exFAT volume's allocation
    // bitmap, tells which clusters files hold.
    std::unique_ptr<CKolvex> walked;
    std::unique_ptr<ClusterOwners> exfat;
    if (volume_.HasFatTable()) {
        walked = std::make_unique<CKolvex>(KOLVEX_MODE_ALL);
        if (!walked->OpenHandle(volume_.handle().Duplicate())) walked.reset();
    } else if (volume_.geometry().fat_type == 0) {
        exfat = ExFatOrNtfsOwners(volume_.handle());
        if (!exfat) exfat = PartitionedOwners::Open(volume_.handle());
    }
    return ScanClusters(callback, user, block_size, walked.get(), exfat.get());
}

bool FullScan::ScanPartition(FullScan& parent, uint32_t index, ScanCallback callback,
                             intptr_t user, uint32_t block_size) {
    if (parent.IsBusy()) return false;
    if (index >= parent.records_.size()) {
        SetLastError(KOLVEX_ERROR_INVALID_PARAMETER);
        return false;
    }
    return ScanPartition(parent.volume_, parent.records_[index], callback, user, block_size);
}

bool FullScan::ScanPartition(CKolvex& parent, FoundFile& record, ScanCallback callback,
                             intptr_t user, uint32_t block_size) {
    if (IsBusy() || parent.IsBusy()) return false;
    BusyScope busy(*this);
    if (!volume_.OpenEmbeddedForScan(parent, record, block_size)) return false;
    std::unique_ptr<CKolvex> walked;
    if (volume_.HasFatTable()) {
        walked = std::make_unique<CKolvex>(KOLVEX_MODE_ALL);
        if (!walked->OpenPartition(parent, record)) walked.reset();
    }
    return ScanClusters(callback, user, block_size, walked.get(), nullptr);
}

bool FullScan::ScanClusters(ScanCallback callback, intptr_t user, uint32_t block_size,
                            CKolvex* walked, const ClusterOwners* other) {
    volume_.TrackClusters();
    VolumeReader* reader = volume_.reader();
    if (!reader) return true;
    std::unique_ptr<FatOwners> fat_owners;
    if (walked) fat_owners = std::make_unique<FatOwners>(*walked);
    const ClusterOwners* owners = fat_owners ? fat_owners.get() : other;
    ClusterScan scan(callback, user, catalogue_set_);
    std::vector<FoundFile>& files = records_;
    const size_t before = files.size();
    scan.Run(ScanVolume{volume_.handle(), *reader, volume_.geometry(), volume_.base(), owners},
             block_size, files);
    // Files that start in a live file's clusters are still on the volume.
    if (owners)
        for (size_t i = before; i < files.size(); ++i)
            files[i].live = owners->Live(files[i].cluster_as_found);
    return true;
}

int FullScan::GetFileInfo(uint32_t index, FoundFileInfo* info) {
    if (!AcceptsInfoRequest(index, info, records_.size())) return 0;
    FoundFile& file = records_[index];
    int result = volume_.Describe(file, *info);
    // The records have no names of their own: they are named from what
    // they hold.
    if (WantsTitle(*info) && HasTitleSource(file.extension)) {
        auto known = titles_.find(index);
        if (known == titles_.end()) {
            FragmentReader stream = volume_.ReadingOf(file);
            known = titles_.emplace(index, ReadDocumentTitle(stream, file.size, file.extension)).first;
        }
        info->title = known->second.title.c_str();
        info->author = known->second.author.c_str();
        if (!known->second.empty()) result |= KOLVEX_INFO_TITLE;
    }
    return result;
}

bool FullScan::RestoreErasedFile(uint32_t index, const char16_t* target) {
    if (!AcceptsRestoreRequest(index, target, records_.size())) return false;
    return volume_.RestoreRecord(records_[index], target);
}

bool FullScan::UpdateFileFirstClusterData() {
    if (IsBusy()) return false;
    for (FoundFile& file : records_) volume_.Refresh(file);
    return true;
}

}  // namespace kolvex
