// SPDX-License-Identifier: GPL-3.0-or-later
// FullScan: the full cluster scan of any volume. It asks the recogniser
// catalogue about every cluster (carving/), told by the file system that
// knows the volume which clusters live files hold, and keeps what it finds
// as records of the volume it read, restored the way that volume reads.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "contract/cluster_owners.h"
#include "contract/found_file.h"
#include "contract/undeleter.h"
#include "exif/document_title.h"
#include "fat/fat_undeleter.h"
#include "platform/file_handle.h"
#include "recognisers/catalogue.h"

namespace kolvex {

class FullScan final : public IUndeleter {
public:
    FullScan() : volume_(0) {}

    UndeleterKind GetUndeleterKind() const override { return UndeleterKind::FullScan; }
    int GetFoundFilesCount() override { return IsBusy() ? 0 : int(records_.size()); }
    bool UpdateFileFirstClusterData() override;
    int GetFileInfo(uint32_t index, FoundFileInfo* info) override;
    bool RestoreErasedFile(uint32_t index, const char16_t* target) override;

    bool Scan(const std::string& utf8_path, ScanCallback callback, intptr_t user,
              uint32_t block_size);
    // The same on an already opened volume (the fuzzers pass a memory file).
    bool ScanHandle(FileHandle handle, ScanCallback callback, intptr_t user, uint32_t block_size);
    // The volume that starts at a record of a listing or of another scan.
    bool ScanPartition(CKolvex& parent, FoundFile& record, ScanCallback callback, intptr_t user,
                       uint32_t block_size);
    bool ScanPartition(FullScan& parent, uint32_t index, ScanCallback callback, intptr_t user,
                       uint32_t block_size);
    // The recognisers the next scan asks (all by default); the
    // catalogue-cost benchmark compares sets on the same scan.
    void SetCatalogueSet(CatalogueSet set) { catalogue_set_ = set; }

    // The volume as the scan read it: its records are read back through it.
    CKolvex& volume() { return volume_; }
    const FatGeometry& geometry() const { return volume_.geometry(); }
    const std::vector<FoundFile>& files() const { return records_; }
    std::vector<FoundFile>& records() { return records_; }
    uint64_t base() const { return volume_.base(); }
    int32_t mode_flags() const { return volume_.mode_flags(); }

private:
    // walked: the same volume listed, when it has a FAT; other: what
    // another file system says of the scanned units. Either may be null.
    bool ScanClusters(ScanCallback callback, intptr_t user, uint32_t block_size, CKolvex* walked,
                      const ClusterOwners* other);

    CKolvex volume_;
    // What the scan carved, kept apart from any listing of the volume.
    std::vector<FoundFile> records_;
    // Titles read from the records, which have no names, by index, once
    // each (empty: none).
    std::unordered_map<uint32_t, DocumentTitle> titles_;
    CatalogueSet catalogue_set_ = CatalogueSet::Full;
};

}  // namespace kolvex
