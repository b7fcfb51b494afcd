// SPDX-License-Identifier: GPL-3.0-or-later
#include "carving/cluster_scan.h"

#include <algorithm>

#include "carving/block_reader.h"
#include "carving/jpeg_gap.h"
#include "carving/mpeg_gap.h"
#include "carving/pdf_gap.h"
#include "carving/text_gap.h"
#include "platform/page_buffer.h"
#include "recognisers/format_registry.h"
#include "recognisers/marker_formats.h"
#include "recognisers/text_plugin.h"

namespace kolvex {
namespace {

constexpr uint32_t kPrefetchClusters = 64;

}  // namespace

namespace {

// The joiner of a document of the kind, if its format has one.
Joiner DocumentJoiner(int32_t kind) {
    for (const FormatEntry& entry : Formats())
        if (entry.kind == kind && (entry.join == Joiner::PdfGap || entry.join == Joiner::TextGap))
            return entry.join;
    return Joiner::None;
}

}  // namespace

ClusterScan::ClusterScan(ScanCallback callback, intptr_t user, CatalogueSet set)
    : callback_(callback),
      user_(user),
      catalogue_(CreateCatalogue(callback, user, set)),
      dispatch_(catalogue_) {
    for (const auto& recogniser : catalogue_)
        if (auto* mpeg = dynamic_cast<MpegPsPlugin*>(recogniser.get())) mpeg_ = mpeg;
        else if (auto* text = dynamic_cast<TextPlugin*>(recogniser.get())) text_ = text;
        else if (auto* markers = dynamic_cast<BeginEngPlugin*>(recogniser.get())) markers_ = markers;
    // The text of a document whose end is still to come is the document's.
    if (text_ && markers_) text_->SetDocuments(markers_);
    for (const FormatEntry& entry : Formats()) {
        if (entry.join != Joiner::JpegGap) continue;
        const ByteGate gate = GateOf(entry);
        jpeg_join_first_.add(gate.offset == 0 ? gate.values : FirstBytes::Any());
    }
}

void ClusterScan::Run(const ScanVolume& volume, uint32_t block_size,
                      std::vector<FoundFile>& files) {
    const uint32_t cluster_size = volume.clusters.ClusterBytes();
    const uint32_t bound = volume.clusters.ClusterBound();
    if (cluster_size == 0 || bound <= 2) return;
    const uint32_t block_bytes = block_size / cluster_size * cluster_size;
    if (block_bytes == 0) return;

    // Blocks are read straight into buffers of their own, a few ahead of the
    // recognisers, which read on through the reader without disturbing them.
    volume.handle.AdviseSequential();
    const uint64_t first = volume.base + volume.clusters.DataClusterOffset(2);
    const uint64_t end = first + uint64_t(bound - 2) * cluster_size;
    // Two blocks: the one examined and the one being filled. More only
    // spread the reader's copies over more memory than the caches hold; the
    // kernel's read-ahead already keeps the device busy beyond them.
    BlockReader blocks(volume.handle, first, end, block_bytes, 2);
    if (!blocks.ok()) return;

    uint32_t i = 2;
    while (i < bound) {
        const BlockReader::Block block = blocks.Next();
        volume.reader.SeekCluster(i);
        if (block.got <= 0) break;

        // Clusters past the bound are not the volume's (an embedded volume
        // is followed by its parent's data).
        const uint64_t left = bound - i;
        const uint32_t in_block =
            uint32_t(std::min<uint64_t>(uint64_t(block.got) / cluster_size, left));
        if (in_block == 0) break;
        const uint32_t available =
            uint32_t(std::min<uint64_t>(uint64_t(block.got), left * cluster_size));
        if (!ScanBlock(volume, block.data, available, in_block, i, files)) break;
        // A short read is the end of the device.
        if (uint64_t(block.got) < block_bytes) break;
    }
}

bool ClusterScan::ScanBlock(const ScanVolume& volume, const uint8_t* data, uint32_t available,
                            uint32_t clusters, uint32_t& next, std::vector<FoundFile>& files) {
    const uint32_t cluster_size = volume.clusters.ClusterBytes();
    const uint32_t bound = volume.clusters.ClusterBound();
    ClusterContext context{ByteView(data, available), volume.reader, next, bound, cluster_size, 0};
    for (uint32_t k = 0; k < clusters;) {
        context.found_count = int32_t(files.size());
        // The recognisers in catalogue order, until one reports a file that
        // starts here or is told to stop; its kind is the record's.
        RecogniseResult result;
        int32_t kind = kind::kNone;
        const Plugin* reporter = nullptr;
        bool go_on = true;
        bool earlier_recorded = false;
        uint64_t progress_size = 0;  // of the last file recorded at this cluster
        // The first two lines of the clusters ahead (the first byte picks the
        // recognisers, the boot sector test reads at 0x36 and 0x52): on data
        // that matches nothing the scan waited mostly on these loads.
        if (context.bytes.size() >= kPrefetchClusters * cluster_size + 128) {
            __builtin_prefetch(context.bytes.data() + kPrefetchClusters * cluster_size);
            __builtin_prefetch(context.bytes.data() + kPrefetchClusters * cluster_size + 64);
        }
        const uint8_t first = context.bytes.u8(0);
        for (auto it = dispatch_.begin(first), end = dispatch_.end(first); it != end; ++it) {
            if (it->gate && !it->gate->Admits(context.bytes)) continue;
            Plugin* recogniser = it->recogniser;
            // Text inside a file already found is that file's.
            if (recogniser == text_ && context.cluster < found_until_) continue;
            go_on = recogniser->RecognizeAfterFirstByte(context, result);
            if (go_on && result.size == 0) continue;
            kind = recogniser->GetKind();
            reporter = recogniser;
            if (!go_on) break;
            // A file that began in an earlier cluster and ended in this one
            // says nothing about this cluster: the rest of the catalogue is
            // still asked whether another file starts here.
            if (result.first_cluster == context.cluster) break;
            files.emplace_back("", result.extension ? result.extension : "", u"", "", u"",
                               uint32_t(result.size), uint32_t(result.size >> 32), 0,
                               result.first_cluster, result.first_cluster, kind);
            files.back().state = KOLVEX_STATE_UNKNOWN_FOUND;
            JoinDocument(volume, files.back(), kind);
            context.found_count = int32_t(files.size());
            earlier_recorded = true;
            progress_size = files.back().size;
            result = RecogniseResult{};
            kind = kind::kNone;
            reporter = nullptr;
        }
        bool recorded = go_on && result.size != 0;
        if (recorded) progress_size = result.size;
        // A volume found inside this one holds files of its own.
        if (recorded && result.first_cluster == context.cluster && kind != kind::kPartition) {
            const uint64_t end = context.cluster + (result.size + cluster_size - 1) / cluster_size;
            found_until_ = uint32_t(std::max<uint64_t>(found_until_, std::min<uint64_t>(end, UINT32_MAX)));
        }
        if (recorded) {
            files.emplace_back("", result.extension ? result.extension : "", u"", "", u"",
                               uint32_t(result.size), uint32_t(result.size >> 32), 0,
                               result.first_cluster, result.first_cluster, kind);
            files.back().state = KOLVEX_STATE_UNKNOWN_FOUND;
            if (reporter == mpeg_ && MpegPsPlugin::StartsJoinableStream(context.bytes))
                JoinMpeg(volume, context.cluster, files.back());
            else
                JoinDocument(volume, files.back(), kind);
            progress_size = files.back().size;
        } else if (const FormatEntry* format =
                       go_on && jpeg_join_first_.contains(first)
                           ? FormatStartingWith(context.bytes, Joiner::JpegGap)
                           : nullptr) {
            go_on = JoinJpeg(volume, context, *format, files, result);
            if (!go_on) return false;
            recorded = result.size != 0;
            if (recorded) progress_size = result.size;
        }
        next = ++context.cluster;
        ++k;
        context.bytes = context.bytes.from(cluster_size);
        if ((recorded || earlier_recorded) && k == clusters)
            return true;  // next block without a progress call
        if (callback_ && callback_(nullptr, nullptr, kind::kNone, uint32_t(progress_size),
                                   uint32_t(progress_size >> 32), int32_t(files.size()), next,
                                   bound, user_) == 0)
            return false;
    }
    return true;
}

bool ClusterScan::JoinJpeg(const ScanVolume& volume, const ClusterContext& context, const FormatEntry& format,
                           std::vector<FoundFile>& files, RecogniseResult& result) {
    const GapJoin join = JpegGapCarver::Find(volume, context.cluster, jpeg_gaps_);
    if (join.size == 0) return true;
    result.size = join.size;
    result.extension = ScanExtension(format);
    result.first_cluster = context.cluster;
    // Announced like a recogniser's find: a stop leaves no record.
    if (callback_ && callback_(nullptr, result.extension, format.kind, uint32_t(join.size),
                               uint32_t(join.size >> 32), int32_t(files.size()), context.cluster,
                               context.cluster_bound, user_) == 0)
        return false;
    files.emplace_back("", result.extension, u"", "", u"", uint32_t(join.size),
                       uint32_t(join.size >> 32), 0, context.cluster, context.cluster,
                       format.kind);
    FoundFile& file = files.back();
    file.state = KOLVEX_STATE_UNKNOWN_FOUND;
    file.pieces = {join.first, join.second};
    file.reading_known = true;
    return true;
}

void ClusterScan::JoinMpeg(const ScanVolume& volume, uint32_t cluster, FoundFile& file) {
    // A program stream that ends with its end code is whole.
    uint8_t end[4] = {};
    const uint64_t at = volume.base + volume.clusters.DataClusterOffset(cluster);
    if (file.size >= 4 && volume.handle.ReadAt(at + file.size - 4, end, 4) == 4 && end[0] == 0 &&
        end[1] == 0 && end[2] == 1 && end[3] == 0xB9)
        return;
    const GapJoin join = MpegGapCarver::Find(volume, cluster, file.size);
    if (join.size == 0) return;
    file.size = join.size;
    file.pieces = {join.first, join.second};
    file.reading_known = true;
    mpeg_->ClaimJoin(join.first, join.second);
}

void ClusterScan::JoinDocument(const ScanVolume& volume, FoundFile& file, int32_t kind) {
    GapJoin join;
    switch (DocumentJoiner(kind)) {
    case Joiner::PdfGap: join = PdfGapCarver::Find(volume, file.first_cluster, file.size); break;
    case Joiner::TextGap: join = TextGapCarver::Find(volume, file.first_cluster, file.size); break;
    default: break;
    }
    if (join.size == 0) return;
    file.size = join.size;
    file.pieces = {join.first, join.second};
    file.reading_known = true;
}

}  // namespace kolvex
