// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/records_json.h"

#include "core/sources/volume_probe.h"
#include "core/texts/texts.h"

#include <QStringList>

namespace vormand::cli {

namespace {

// Only a first segment of "p" followed by a positive integer counts: ["p3","DCIM"] gives 3, while
// "p", "p0", "px" or an empty list give nothing.
std::optional<int> LeadingPartition(const QStringList& parts) {
    if (parts.isEmpty() || parts[0].size() < 2 || parts[0][0] != u'p') return std::nullopt;
    bool ok = false;
    const int number = parts[0].mid(1).toInt(&ok);
    return ok && number > 0 ? std::optional<int>(number) : std::nullopt;
}

}  // namespace

std::optional<int> PartitionOf(const QString& path, bool partitioned) {
    return partitioned ? LeadingPartition(PathParts(path)) : std::nullopt;
}

QString DisplayPath(const QString& path, bool listing, bool partitioned) {
    QStringList parts = PathParts(path);
    // The first segment is dropped only when it parses as a partition, so ["p2","DCIM"] is joined
    // as "DCIM" and a folder that merely starts with "p" stays.
    if (partitioned && LeadingPartition(parts)) parts.removeFirst();
    // A scan record with no path gives an empty string instead of going through FolderPathText;
    // listings always go through it.
    if (!listing && parts.isEmpty()) return {};
    return FolderPathText(parts.join(u'/'));
}

JsonObject ExifJson(const ExifSummary& exif) {
    JsonObject object;
    object.Add("make", exif.make)
        .Add("model", exif.model)
        .Add("datetime", exif.datetime)
        .AddFloat("exposure", exif.exposureTime)
        .AddFloat("fnumber", exif.fNumber)
        .AddFloat("focal", exif.focalLength)
        .Add("thumb_size", exif.thumbnailSize);
    return object;
}

ScanUnit ScanUnitOf(int fileSystemKind) {
    // Only the three FAT kinds count in clusters; any other value, an unknown kind included,
    // counts in sectors.
    const bool fat = fileSystemKind == kFsFat12 || fileSystemKind == kFsFat16 || fileSystemKind == kFsFat32;
    return fat ? ScanUnit::Cluster : ScanUnit::Sector;
}

namespace {

// The engine numbers the 512-byte units of a volume without a FAT like
// clusters, from 2.
std::optional<uint32_t> SectorOf(std::optional<uint32_t> unit) {
    // Units 0 and 1 lie before the first sector in this numbering and give null like a missing
    // unit: unit 2 is sector 0, unit 10 is sector 8.
    if (!unit || *unit < 2) return std::nullopt;
    return *unit - 2;
}

}  // namespace

JsonObject EntryJson(int catalogueIndex, const Restoring& entry, bool listing, ScanUnit unit, bool partitioned,
                     std::optional<int> sourcePartition) {
    const FoundFacts& record = entry.record;
    JsonObject object;
    object.Add("index", catalogueIndex)
        .Add("engine_index", entry.FileIndex)
        .Add("name", entry.FileName)
        .Add("source_path", DisplayPath(record.path, listing, partitioned));
    // An explicit sourcePartition wins over one parsed from the path; with neither, no "partition"
    // key is written.
    if (const std::optional<int> partition = sourcePartition ? sourcePartition : PartitionOf(record.path, partitioned))
        object.Add("partition", *partition);
    object        .Add("size", static_cast<int64_t>(entry.FileSize))
        .Add("ext", entry.FileExt)
        .Add("kind", static_cast<int>(record.kind))
        .Add("state", static_cast<int>(record.state))
        .Add("chance", RecoveryChance(record.state))
        .AddOptional("cluster", unit == ScanUnit::Cluster ? record.cluster : std::nullopt)
        .AddOptional("sector", unit == ScanUnit::Sector ? SectorOf(record.cluster) : std::nullopt);
    // Only where it holds, so that the lines of files in a row stay as they were.
    if (record.joined) object.Add("joined", true);
    if (record.unreadSectors) object.Add("unread_sectors", true);
    if (record.damaged) object.Add("damaged", true);
    if (record.onVolume) object.Add("on_card", true);
    if (record.hasExif) object.Add("exif", ExifJson(record.Exif()));
    return object;
}

}  // namespace vormand::cli
