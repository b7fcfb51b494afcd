// SPDX-License-Identifier: GPL-3.0-or-later
#include "ntfs/named_streams.h"

#include <functional>

#include "ntfs/mft_record.h"

namespace kolvex {
namespace {

using Visit = std::function<bool(const AttributeHeader&, std::u16string&&)>;

// Calls `visit` for every named $DATA attribute of the record with its name,
// until it answers false.
void ForEachNamedData(CMFTRecord& parsed, ByteView record, const Visit& visit) {
    // The record must have a sound header; when it does not, visit is never called.
    uint32_t offset = 0;
    const uint32_t length = uint32_t(record.size());
    if (parsed.CheckHeader(record.data(), length, offset) != 0) return;
    for (bool more = true; more;) {
        // ParseAttribute moves offset on, so the attribute's own start is kept here for
        // AttributeHeader::Read.
        const uint32_t at = offset;
        uint32_t type = 0;
        uint32_t error = 0;
        more = parsed.ParseAttribute(type, nullptr, record.data(), length, offset, error);
        // A broken attribute ends the whole walk; the visits already made still count.
        if (error) return;
        // A continue goes back through the loop's condition, so the walk still ends once
        // ParseAttribute has reported the last attribute.
        if (type != kAttrData) continue;
        const AttributeHeader header = AttributeHeader::Read(record, at);
        if (header.name_length == 0) continue;
        // The 16-bit value at 0x0A of the attribute is where its name starts, counted from the
        // attribute. name_length counts UTF-16 units, two bytes each. A name that reaches past the
        // record is skipped without calling visit.
        const size_t name_at = size_t(at) + record.le16(size_t(at) + 0x0A);
        if (!record.has_range(name_at, size_t(header.name_length) * 2)) continue;
        std::u16string name;
        for (size_t i = 0; i < header.name_length; ++i)
            name.push_back(char16_t(record.le16(name_at + 2 * i)));
        if (!visit(header, std::move(name))) return;
    }
}

// The record classes map and copy only the unnamed data: a named
// attribute's header is handed to them without its name.
AttributeHeader AsUnnamed(AttributeHeader header) {
    header.name_length = 0;
    return header;
}

// The layout must have no error and be no larger than the volume. Every cluster run's byte range
// must also end within the volume. With 4096-byte clusters, a volume start of 1048576, source 10
// and length 8192, the run covers 1089536 to 1097728. Resident and Zeros extents are not checked.
bool WithinVolume(const CNTFSDrive& drive, const DataLayout& layout) {
    if (layout.error || layout.size > drive.volume_size()) return false;
    for (const DataExtent& extent : layout.extents) {
        if (extent.kind != DataExtent::Kind::Clusters) continue;
        uint64_t start, end;
        if (!checked_mul(extent.source, uint64_t(drive.cluster_size()), start) ||
            !checked_add(start, drive.volume_start(), start) ||
            !checked_add(start, extent.length, end) || end > drive.volume_size())
            return false;
    }
    return true;
}

}  // namespace

std::vector<NamedStream> ListNamedStreams(const CNTFSDrive& drive, ByteView record) {
    std::vector<NamedStream> streams;
    // Listing only walks the record and maps the data, and never extracts it, so the record is
    // given no volume.
    CMFTRecord parsed(nullptr);
    if (parsed.Setup(drive.volume_start(), drive.record_size(), drive.cluster_size()) != 0)
        return streams;
    ForEachNamedData(parsed, record, [&](const AttributeHeader& header, std::u16string&& name) {
        // A stream continued in another attribute (a later VCN range) is
        // not one of its own.
        if (header.non_resident && header.first_vcn != 0) return true;
        // The reported size is the layout's size even when mapping stopped short; within_volume is
        // then false.
        const DataLayout layout = parsed.MapData(record, AsUnnamed(header));
        streams.push_back({std::move(name), layout.size, WithinVolume(drive, layout)});
        return true;
    });
    return streams;
}

uint32_t RestoreNamedStream(CNTFSDrive& drive, const FileHandle& volume, uint32_t index,
                            const std::u16string& name, Stream& output) {
    // index counts from kFirstUserRecord; a number past 32 bits, or a drive with no record size,
    // is refused before a buffer is made.
    const uint64_t number = uint64_t(index) + kFirstUserRecord;
    if (number > UINT32_MAX || drive.record_size() == 0) return kNtfsNoMoreFiles;
    std::vector<uint8_t> bytes(drive.record_size());
    uint32_t error = drive.ReadRecords(uint32_t(number), 1, bytes.data(), true);
    if (error) return error;
    CMFTRecord parsed(&volume);
    error = parsed.Setup(drive.volume_start(), drive.record_size(), drive.cluster_size());
    if (error) return error;
    // No stream is larger than its volume.
    parsed.set_output_limit(drive.volume_size());
    const ByteView record(bytes.data(), bytes.size());
    bool found = false;
    ForEachNamedData(parsed, record, [&](const AttributeHeader& header, std::u16string&& seen) {
        // Only the attribute whose name matches and whose data starts at VCN 0 is extracted. The
        // first such attribute ends the walk.
        if (seen != name || (header.non_resident && header.first_vcn != 0)) return true;
        found = true;
        error = parsed.ExtractAttribute(bytes.data(), uint32_t(bytes.size()), AsUnnamed(header),
                                        output);
        return false;
    });
    // With no matching stream the answer is kNtfsFileCorrupt; otherwise it is ExtractAttribute's
    // result.
    if (!found) return kNtfsFileCorrupt;
    return error;
}

}  // namespace kolvex
