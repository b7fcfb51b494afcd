// SPDX-License-Identifier: GPL-3.0-or-later
// The full scan: every cluster of a volume is offered to the catalogue of
// recognisers; what they report becomes a found-file record.
#pragma once

#include <cstdint>
#include <vector>

#include "contract/found_file.h"
#include "contract/cluster_owners.h"
#include "carving/first_byte_dispatch.h"
#include "carving/jpeg_gap_memo.h"
#include "io/cluster_map.h"
#include "io/volume_reader.h"
#include "kolvex.h"
#include "platform/file_handle.h"
#include "recognisers/catalogue.h"
#include "recognisers/marker_formats.h"
#include "recognisers/mpeg_ps_plugin.h"
#include "recognisers/text_plugin.h"

namespace kolvex {

struct FormatEntry;

// The volume as the scan reads it: blocks straight from the handle, and the
// reader that recognisers use to read on beyond a block.
struct ScanVolume {
    const FileHandle& handle;
    VolumeReader& reader;
    const ClusterMap& clusters;  // clusters 2 up to ClusterBound() - 1 are scanned
    uint64_t base;                // where the volume starts in the handle
    const ClusterOwners* owners;  // null when no file system is known
};

class ClusterScan {
public:
    // One fresh catalogue of the set; the recognisers live as long as the scan.
    ClusterScan(ScanCallback callback, intptr_t user, CatalogueSet set = CatalogueSet::Full);
    ClusterScan(const ClusterScan&) = delete;
    ClusterScan& operator=(const ClusterScan&) = delete;

    // Asks the catalogue about every cluster of the volume, in blocks of
    // block_size rounded down to whole clusters, and appends a record with
    // state 4 to files for every file found. Calls the callback after every
    // cluster, except one that made a record and ends its block. Ends early,
    // keeping what it found, when a block cannot be read or the callback
    // says stop.
    void Run(const ScanVolume& volume, uint32_t block_size, std::vector<FoundFile>& files);

private:
    // The clusters of one block from cluster `next` on; false when the
    // callback said stop.
    bool ScanBlock(const ScanVolume& volume, const uint8_t* data, uint32_t available,
                   uint32_t clusters, uint32_t& next, std::vector<FoundFile>& files);

    // A JPEG start whose decode failed: looks for its continuation after a
    // gap and records it in two pieces; false when the callback said stop.
    bool JoinJpeg(const ScanVolume& volume, const ClusterContext& context, const FormatEntry& format,
                  std::vector<FoundFile>& files, RecogniseResult& result);

    // A program stream just recorded whose walk ended without an end code,
    // or a transport stream: when its continuation is found after a gap, the
    // record becomes a join.
    void JoinMpeg(const ScanVolume& volume, uint32_t cluster, FoundFile& file);
    // A document just recorded that was written around a hole: a PDF whose
    // cross-reference sections lie a hole further on than written, an HTML
    // document with one run of clusters that hold no text.
    void JoinDocument(const ScanVolume& volume, FoundFile& file, int32_t kind);

    ScanCallback callback_;
    intptr_t user_;
    Catalogue catalogue_;
    FirstByteDispatch dispatch_;
    MpegPsPlugin* mpeg_ = nullptr;
    TextPlugin* text_ = nullptr;
    const BeginEngPlugin* markers_ = nullptr;
    JpegGapMemo jpeg_gaps_;
    // The first bytes of the formats joined across a gap when their decode
    // fails: other clusters are not looked up.
    FirstBytes jpeg_join_first_;
    // The cluster after the last one of the files found in a row so far.
    uint32_t found_until_ = 0;
};

}  // namespace kolvex
