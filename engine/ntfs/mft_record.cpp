// SPDX-License-Identifier: GPL-3.0-or-later
#include "ntfs/mft_record.h"

#include <algorithm>
#include <cstring>

#include "ntfs/run_list.h"
#include "platform/last_error.h"

namespace kolvex {
namespace {

// The walk goes on while a resident attribute header (the smallest kind)
// still fits before the record's end: a small attribute can legitimately
// start in the record's last 64 bytes.
constexpr uint64_t kSmallestAttributeHeader = 0x18;
// Cluster reads are batched up to this many bytes per system call.
constexpr uint64_t kReadChunk = 1 << 20;

// Overflow gives UINT64_MAX, so a product used as a limit compares as huge instead of wrapping to
// a small number.
uint64_t SaturatingMul(uint64_t a, uint64_t b) {
    uint64_t out;
    return checked_mul(a, b, out) ? out : UINT64_MAX;
}

uint32_t WriteFailure() {
    const uint32_t e = GetLastError();
    return e ? e : kNtfsWriteFault;
}

}  // namespace

// Fields sit at fixed offsets from the attribute's start. The VCN, run-list and size fields are
// read only for non-resident attributes; the value's length and offset only for resident ones.
AttributeHeader AttributeHeader::Read(ByteView record, uint32_t offset) {
    AttributeHeader h;
    const size_t o = offset;
    h.offset = offset;
    h.type = record.le32(o + 0x00);
    h.length = record.le32(o + 0x04);
    h.non_resident = record.u8(o + 0x08) != 0;
    h.name_length = record.u8(o + 0x09);
    if (h.non_resident) {
        h.first_vcn = record.le64(o + 0x10);
        h.last_vcn = record.le64(o + 0x18);
        h.runs_offset = record.le16(o + 0x20);
        h.allocated_size = record.le64(o + 0x28);
        h.real_size = record.le64(o + 0x30);
    } else {
        h.value_length = record.le32(o + 0x10);
        h.value_offset = record.le16(o + 0x14);
    }
    return h;
}

// Zero or odd sizes are refused and leave the earlier settings in place.
uint32_t CMFTRecord::Setup(uint64_t volume_start, uint32_t record_size, uint32_t cluster_size) {
    if (record_size == 0 || cluster_size == 0 || (record_size & 1) || (cluster_size & 1)) {
        return kNtfsInvalidParameter;
    }
    volume_start_ = volume_start;
    record_size_ = record_size;
    cluster_size_ = cluster_size;
    return 0;
}

// The update sequence array's offset is at 0x04 and its entry count at 0x06. Entry 0 is the
// sequence number, and entry i restores the last two bytes of sector i. Example: with 512-byte
// sectors and i = 1, bytes 510..511 take the array's bytes at +2. A sector whose last two bytes
// differ from the sequence is left alone without error. The loop stops at a sector past the record
// or at an entry past the buffer.
void CMFTRecord::ApplyFixups(uint8_t* record, uint32_t size, uint32_t sector_size) {
    ByteView view(record, size);
    const uint32_t array = view.le16(0x04);
    const uint32_t entries = view.le16(0x06);
    if (entries < 2 || sector_size < 2 || size < 2 || !view.has_range(array, 2)) return;
    const uint16_t sequence = view.le16(array);
    for (uint32_t i = 1; i < entries; ++i) {
        const uint64_t at = uint64_t(i) * sector_size - 2;
        if (at > size - 2) break;
        const size_t replacement = size_t(array) + 2 * size_t(i);
        if (!view.has_range(replacement, 2)) break;
        if (view.le16(size_t(at)) != sequence) continue;
        record[at] = record[replacement];
        record[at + 1] = record[replacement + 1];
    }
}

// offset comes in pointing at the record and leaves pointing at its first attribute, through the
// 16-bit offset at 0x14. Bit 0 of the flags at 0x16 marks the record in use, and has_named_data_
// is cleared for each record.
uint32_t CMFTRecord::CheckHeader(const uint8_t* bytes, uint32_t length, uint32_t& offset) {
    if (!bytes || length < record_size_) return kNtfsInvalidParameter;
    ByteView view(bytes, length);
    if (!view.equals(offset, "FILE", 4)) return kNtfsInvalidParameter;
    in_use_ = (view.le16(size_t(offset) + 0x16) & 1) != 0;
    has_named_data_ = false;
    sequence_ = view.le16(size_t(offset) + 0x10);
    offset += view.le16(size_t(offset) + 0x14);
    return 0;
}

// Walks the whole record. Returns 0 on a normal end, otherwise the error that stopped the walk.
uint32_t CMFTRecord::Parse(const uint8_t* bytes, uint32_t length, Stream* output) {
    uint32_t offset = 0;
    const uint32_t error = CheckHeader(bytes, length, offset);
    if (error) return error;
    uint32_t type = 0;
    uint32_t walk_error = 0;
    while (ParseAttribute(type, output, bytes, length, offset, walk_error)) {
    }
    return walk_error;
}

bool CMFTRecord::ParseAttribute(uint32_t& type, Stream* output, const uint8_t* bytes,
                                uint32_t length, uint32_t& offset, uint32_t& error) {
    error = 0;
    const ByteView record(bytes, length);
    const AttributeHeader h = AttributeHeader::Read(record, offset);
    // type is set before any check, so a caller sees the type of the attribute that ended the
    // walk.
    type = h.type;
    switch (h.type) {
    case kAttrStandardInformation:
    case kAttrFileName: {
        // Both are always resident on a sound volume; a non-resident one is
        // not followed onto the disk.
        if (h.non_resident) break;
        const size_t value_start = size_t(h.offset) + h.value_offset;
        if (!record.has_range(value_start, h.value_length)) {
            error = kNtfsFileCorrupt;
            return false;
        }
        const uint8_t* value = bytes + value_start;
        if (h.type == kAttrStandardInformation) {
            // Zeroed first, so a value shorter than the kept copy leaves zeros after it.
            standard_information_.fill(0);
            std::copy_n(value, std::min<size_t>(h.value_length, standard_information_.size()),
                        standard_information_.begin());
        } else if (name_namespace() != kNamespaceWin32) {
            file_name_length_ = std::min<size_t>(h.value_length, file_name_.size());
            std::copy_n(value, file_name_length_, file_name_.begin());
        }
        break;
    }
    case kAttrData:
        // The unnamed size adds up over every unnamed $DATA the walk meets: real_size for a
        // non-resident one, the value's length for a resident one.
        if (h.name_length == 0) data_size_ += h.non_resident ? h.real_size : h.value_length;
        else has_named_data_ = true;
        if (output) {
            const uint32_t e = ExtractAttribute(bytes, length, h, *output);
            if (e) {
                error = e;
                return false;
            }
        }
        break;
    case kAttrIndexRoot:
    case kAttrIndexAllocation:
    case kAttrEnd:
        // Index attributes and the end marker end the walk with no error.
        return false;
    default:
        break;
    }
    // A zero length would never advance, so the walk stops here.
    if (h.length == 0) return false;
    const uint64_t next = uint64_t(offset) + h.length;
    // Example: in a 1024-byte record, a next attribute at 1008 fails 1008 + 24 <= 1024 and the
    // walk stops; one at 1000 is still read.
    if (next + kSmallestAttributeHeader > length) return false;
    offset = uint32_t(next);
    return true;
}

// Turns unnamed data into extents laid in order from offset 0 up to size. A named attribute gives
// an empty layout.
DataLayout CMFTRecord::MapData(ByteView record, const AttributeHeader& h) const {
    DataLayout out;
    if (h.name_length != 0) return out;
    if (!h.non_resident) {
        const size_t start = size_t(h.offset) + h.value_offset;
        if (!record.has_range(start, h.value_length)) {
            out.error = kNtfsFileCorrupt;
            return out;
        }
        out.size = h.value_length;
        if (h.value_length) {
            out.extents.push_back({0, h.value_length, DataExtent::Kind::Resident, start});
        }
        return out;
    }

    uint64_t limit = h.allocated_size;
    // With no allocation recorded, the limit comes from the VCN span: last - first + 1 clusters
    // times the cluster size.
    if (limit == 0 && h.last_vcn >= h.first_vcn) {
        limit = SaturatingMul(h.last_vcn - h.first_vcn + 1, cluster_size_);
    }
    // A real size beyond what the attribute has allocated is no file's: only
    // the allocation is data, and the record says it is broken.
    out.size = h.real_size;
    // Example: with allocated 8192 and real size 10000, size becomes 8192 and the layout is marked
    // corrupt, yet its extents are still built.
    if (h.real_size > limit) {
        out.size = limit;
        out.error = kNtfsFileCorrupt;
    }
    const size_t attribute_end =
        std::min<size_t>(size_t(h.offset) + h.length, record.size());
    const size_t runs_start = size_t(h.offset) + h.runs_offset;
    ByteView runs;
    if (runs_start <= attribute_end) runs = record.sub(runs_start, attribute_end - runs_start);

    RunListDecoder decoder(runs);
    uint64_t written = 0;
    while (written < limit) {
        DataRun run;
        const RunListDecoder::Step step = decoder.Next(run);
        if (step == RunListDecoder::Step::End) break;
        if (step == RunListDecoder::Step::Corrupt) {
            out.error = kNtfsFileCorrupt;
            break;
        }
        // Each run covers its clusters, cut to what size still leaves. With 4096-byte clusters,
        // size 10000 and runs of 2 and 1 clusters, the extents are 8192 then 1808 bytes. Runs past
        // the size give nothing and are skipped.
        uint64_t bytes = SaturatingMul(run.length, cluster_size_);
        const uint64_t room = out.size > written ? out.size - written : 0;
        if (bytes > room) bytes = room;
        if (bytes == 0) continue;
        if (run.sparse) {
            out.extents.push_back({written, bytes, DataExtent::Kind::Zeros, 0});
        } else {
            out.extents.push_back({written, bytes, DataExtent::Kind::Clusters, uint64_t(run.lcn)});
        }
        written += bytes;
    }
    return out;
}

uint32_t CMFTRecord::ExtractAttribute(const uint8_t* bytes, uint32_t length,
                                      const AttributeHeader& header, Stream& output) {
    if (header.name_length != 0) return 0;
    const DataLayout layout = MapData(ByteView(bytes, length), header);
    // The data is appended after whatever output already holds.
    const uint64_t start = output.GetSize();
    uint64_t end;
    // end must stay within output_limit_ and fit the int64_t that SetSize takes.
    if (!checked_add(start, layout.size, end) || end > output_limit_ ||
        end > uint64_t(std::numeric_limits<int64_t>::max())) {
        return kNtfsFileCorrupt;
    }
    // Sized first: whatever no extent covers (sparse runs, a short run list)
    // stays zero.
    if (!output.SetSize(int64_t(end))) return WriteFailure();
    for (const DataExtent& extent : layout.extents) {
        // Each extent is written at start plus its offset. Zeros extents write nothing, since
        // SetSize already left zeros there.
        output.Seek(int64_t(start + extent.offset), 0);
        switch (extent.kind) {
        case DataExtent::Kind::Resident:
            if (!output.Write(bytes + extent.source, uint32_t(extent.length), nullptr)) {
                return WriteFailure();
            }
            break;
        case DataExtent::Kind::Zeros:
            break;
        case DataExtent::Kind::Clusters: {
            uint64_t count = extent.length;
            const uint32_t e = ReadClusters(extent.source, output, count);
            if (e) return e;
            break;
        }
        }
    }
    // The position is left at the data's end so the next attribute appends after it. The layout's
    // error is returned only after the writes, so a trimmed or broken layout still writes what it
    // maps.
    output.Seek(int64_t(end), 0);
    return layout.error;
}

// Copies bytes from the volume at first_cluster to the output's current position. On return, bytes
// holds how many arrived, failures included.
uint32_t CMFTRecord::ReadClusters(uint64_t first_cluster, Stream& output, uint64_t& bytes) {
    const uint64_t requested = bytes;
    bytes = 0;
    uint64_t position;
    // The volume offset (cluster times cluster size, plus volume_start_) is checked for overflow
    // and for fitting int64_t before anything is read, even for zero bytes.
    if (!volume_ || cluster_size_ == 0 || !checked_mul(first_cluster, uint64_t(cluster_size_), position) ||
        !checked_add(position, volume_start_, position) ||
        position > uint64_t(std::numeric_limits<int64_t>::max())) {
        return kNtfsReadFault;
    }
    if (requested == 0) return 0;
    const size_t want_buffer = size_t(std::min(requested, kReadChunk));
    // One buffer of at most 1 MiB is kept across calls; it only ever grows.
    if (read_buffer_.size() < want_buffer) read_buffer_.resize(want_buffer);

    uint64_t delivered = 0;
    while (delivered < requested) {
        // Short reads are accepted: the loop asks again for what remains.
        const size_t want = size_t(std::min<uint64_t>(requested - delivered, read_buffer_.size()));
        const int64_t got = volume_->ReadAt(position + delivered, read_buffer_.data(), want);
        if (got < 0) {
            bytes = delivered;
            const uint32_t e = GetLastError();
            return e ? e : kNtfsReadFault;
        }
        if (got == 0) {
            // A run that points past the volume's end.
            bytes = delivered;
            return kNtfsReadFault;
        }
        if (!output.Write(read_buffer_.data(), uint32_t(got), nullptr)) {
            bytes = delivered;
            return WriteFailure();
        }
        delivered += uint64_t(got);
    }
    bytes = delivered;
    return 0;
}

// The length in characters is the byte at 0x40 of the $FILE_NAME value, and the UTF-16LE
// characters start at 0x42.
std::u16string CMFTRecord::name() const {
    const ByteView fn = file_name();
    const size_t length = fn.u8(0x40);
    // Characters the kept value does not hold read as 0 and end the name.
    const size_t held = fn.size() > 0x42 ? (fn.size() - 0x42) / 2 : 0;
    const uint8_t* chars = fn.data() + 0x42;
    size_t n = 0;
    while (n < length && n < held && (chars[2 * n] | chars[2 * n + 1]) != 0) ++n;
    std::u16string out(n, u'\0');
    for (size_t i = 0; i < n; ++i) out[i] = char16_t(chars[2 * i] | chars[2 * i + 1] << 8);
    return out;
}

}  // namespace kolvex
