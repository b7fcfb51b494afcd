// How found files appear in the program's output.
#pragma once

#include "cli/json_line.h"
#include "core/catalogue.h"
#include "core/engine_binding.h"

namespace vormand::cli {

// The record's directory path, "/"-separated; rooted ("/") for records of a
// directory listing, empty for files found by the full scan.
QString DisplayPath(const FoundRecord& record, bool listing);

JsonObject ExifJson(const ExifSummary& exif);

// Where the full scan found a file: FAT volumes are scanned in their own
// clusters, every other volume (exFAT, NTFS, no file system) in 512-byte
// sectors from its start.
enum class ScanUnit { Cluster, Sector };
ScanUnit ScanUnitOf(int fileSystemKind);

// One catalogue entry: index, engine_index, name, source_path, size, ext,
// kind, state, chance, cluster, sector and, when present, exif. Of cluster
// and sector, the one the scan did not count in is null, as both are for
// listings.
JsonObject EntryJson(int catalogueIndex, const Restoring& entry, bool listing, ScanUnit unit);

}  // namespace vormand::cli
