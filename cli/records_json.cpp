#include "cli/records_json.h"

#include "core/volume_probe.h"

#include <QRegularExpression>

namespace vormand::cli {

QString DisplayPath(const FoundRecord& record, bool listing) {
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    const QStringList parts = record.path.split(separators, Qt::SkipEmptyParts);
    if (!listing && parts.isEmpty()) return {};
    return u'/' + parts.join(u'/');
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
    const bool fat = fileSystemKind == kFsFat12 || fileSystemKind == kFsFat16 || fileSystemKind == kFsFat32;
    return fat ? ScanUnit::Cluster : ScanUnit::Sector;
}

namespace {

// The engine numbers the 512-byte units of a volume without a FAT like
// clusters, from 2.
std::optional<uint32_t> SectorOf(std::optional<uint32_t> unit) {
    if (!unit || *unit < 2) return std::nullopt;
    return *unit - 2;
}

}  // namespace

JsonObject EntryJson(int catalogueIndex, const Restoring& entry, bool listing, ScanUnit unit) {
    const FoundRecord& record = entry.record;
    JsonObject object;
    object.Add("index", catalogueIndex)
        .Add("engine_index", entry.FileIndex)
        .Add("name", entry.FileName)
        .Add("source_path", DisplayPath(record, listing))
        .Add("size", static_cast<int64_t>(entry.FileSize))
        .Add("ext", entry.FileExt)
        .Add("kind", static_cast<int>(record.kind))
        .Add("state", static_cast<int>(record.state))
        .Add("chance", RecoveryChance(record.state))
        .AddOptional("cluster", unit == ScanUnit::Cluster ? record.cluster : std::nullopt)
        .AddOptional("sector", unit == ScanUnit::Sector ? SectorOf(record.cluster) : std::nullopt);
    // Only where it holds, so that the lines of files in a row stay as they were.
    if (record.joined) object.Add("joined", true);
    if (record.hasExif) object.Add("exif", ExifJson(record.exif));
    return object;
}

}  // namespace vormand::cli
