// SPDX-License-Identifier: GPL-3.0-or-later
#include "ntfs/compressed_data.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ntfs/lznt1.h"
#include "ntfs/run_list.h"
#include "platform/last_error.h"

namespace kolvex {

// Walks the attributes with the parser, which updates its per-record state; output is null, so
// nothing is extracted. Returns the first $DATA with no name. found stays false after a bad
// header, a walk error or no match. A resident attribute gets unit_shift 0.
UnnamedData FindUnnamedData(CMFTRecord& parser, const uint8_t* record, uint32_t record_size) {
    UnnamedData out;
    const ByteView view(record, record_size);
    uint32_t offset = 0;
    if (parser.CheckHeader(record, record_size, offset) != 0) return out;
    // The attribute read on the step that ends the walk is still examined, because more is tested
    // only at the start of the next round.
    for (bool more = true; more;) {
        const uint32_t at = offset;
        uint32_t type = 0, error = 0;
        more = parser.ParseAttribute(type, nullptr, record, record_size, offset, error);
        if (error) return out;
        if (type != kAttrData) continue;
        const AttributeHeader header = AttributeHeader::Read(view, at);
        if (header.name_length != 0) continue;
        out.found = true;
        out.header = header;
        out.flags = view.le16(at + 0x0C);
        out.unit_shift = header.non_resident ? view.u8(at + 0x22) : 0;
        return out;
    }
    return out;
}

namespace {

// One run placed in file order: vcn is its first cluster within the file, lcn its first cluster on
// the volume.
struct VcnRun {
    uint64_t vcn;
    uint64_t length;
    int64_t lcn;
    bool sparse;
};

}  // namespace

CompressedOutcome WriteCompressedData(const FileHandle& volume, uint64_t volume_start,
                                      uint64_t volume_bytes, uint32_t cluster_size,
                                      ByteView record, const UnnamedData& data, Stream* output,
                                      uint64_t max_output) {
    CompressedOutcome result;
    const AttributeHeader& h = data.header;
    // Units of more than 64 KiB of clusters are not written by any NTFS.
    if (!h.non_resident || h.first_vcn != 0 || data.unit_shift == 0 || data.unit_shift > 8 ||
        uint64_t(cluster_size) << data.unit_shift > (4u << 20) || h.real_size > max_output) {
        result.error = kNtfsFileCorrupt;
        return result;
    }
    // Example: 4096-byte clusters with unit_shift 4 give units of 16 clusters, or 65536 bytes.
    const uint32_t unit_clusters = 1u << data.unit_shift;
    const uint64_t unit_bytes = uint64_t(unit_clusters) * cluster_size;

    std::vector<VcnRun> runs;
    const size_t runs_start = size_t(h.offset) + h.runs_offset;
    const size_t attribute_end = std::min<size_t>(size_t(h.offset) + h.length, record.size());
    RunListDecoder decoder(runs_start <= attribute_end ? record.sub(runs_start, attribute_end - runs_start)
                                                       : ByteView());
    uint64_t vcn = 0;
    // Runs are decoded only until they cover the file's clusters, rounded up: a real size of 10000
    // with 4096-byte clusters needs 3. A list that ends early leaves later units with no clusters,
    // and those come out as zeros.
    const uint64_t needed_vcns = (h.real_size + cluster_size - 1) / cluster_size;
    while (vcn < needed_vcns) {
        DataRun run;
        const RunListDecoder::Step step = decoder.Next(run);
        if (step == RunListDecoder::Step::End) break;
        if (step == RunListDecoder::Step::Corrupt || run.length == 0) {
            result.error = kNtfsFileCorrupt;
            return result;
        }
        runs.push_back({vcn, run.length, run.lcn, run.sparse});
        // An overflow of the running VCN counts as a broken list.
        if (!checked_add(vcn, run.length, vcn)) {
            result.error = kNtfsFileCorrupt;
            return result;
        }
    }

    // stored holds a unit's clusters as read and unit holds its decoded bytes; both are reused for
    // every unit.
    std::vector<uint8_t> stored(static_cast<size_t>(unit_bytes));
    std::vector<uint8_t> unit(static_cast<size_t>(unit_bytes));
    // The output is sized up front. A failure reports the last error, or kNtfsWriteFault when none
    // is set.
    if (output && !output->SetSize(int64_t(h.real_size))) {
        result.error = GetLastError() ? GetLastError() : kNtfsWriteFault;
        return result;
    }
    if (output) output->Seek(0, 0);
    size_t r = 0;
    // One round per compression unit; first is the unit's first VCN.
    for (uint64_t done = 0; done < h.real_size;) {
        const uint64_t first = done / cluster_size;
        // The unit's clusters that hold data, in order.
        size_t have = 0;
        bool read_ok = true;
        while (r < runs.size() && runs[r].vcn + runs[r].length <= first) ++r;
        // r only moves forward, because units and runs both go in VCN order. The unit's non-sparse
        // clusters are packed one after another into stored. Each read's volume position is
        // computed with overflow checks and must lie wholly inside volume_bytes; any failed or
        // short read marks the unit damaged.
        for (size_t k = r; k < runs.size() && runs[k].vcn < first + unit_clusters; ++k) {
            const uint64_t from = std::max(runs[k].vcn, first);
            const uint64_t to = std::min(runs[k].vcn + runs[k].length, first + unit_clusters);
            if (runs[k].sparse) continue;
            const uint64_t bytes = (to - from) * cluster_size;
            uint64_t at = 0;
            if (!checked_mul<uint64_t>(uint64_t(runs[k].lcn) + (from - runs[k].vcn), cluster_size, at) ||
                !checked_add(at, volume_start, at) || at > volume_bytes || bytes > volume_bytes - at ||
                volume.ReadAt(at, stored.data() + have, size_t(bytes)) != int64_t(bytes)) {
                read_ok = false;
                break;
            }
            have += size_t(bytes);
        }
        // Cleared first, so sparse clusters and bytes the decoder does not produce stay zeros.
        std::memset(unit.data(), 0, unit.size());
        if (!read_ok) {
            result.damaged = true;
        } else if (have == unit.size()) {
            std::memcpy(unit.data(), stored.data(), have);
        } else if (have > 0) {
            size_t produced = 0;
            if (!Lznt1Decompress(ByteView(stored.data(), have), unit.data(), unit.size(), produced))
                result.damaged = true;
        }
        // The last unit is cut at the file's end: with 65536-byte units and a real size of 10000,
        // only 10000 bytes are written.
        const uint64_t n = std::min<uint64_t>(unit_bytes, h.real_size - done);
        if (output) {
            uint32_t written = 0;
            // A damaged unit does not stop the loop, but a failed or short write does.
            if (!output->Write(unit.data(), uint32_t(n), &written) || written != n) {
                result.error = GetLastError() ? GetLastError() : kNtfsWriteFault;
                return result;
            }
        }
        done += n;
    }
    return result;
}

}  // namespace kolvex
