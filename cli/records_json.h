// SPDX-License-Identifier: GPL-3.0-or-later
// How found files appear in the program's output.
#pragma once

#include "cli/json_line.h"
#include "core/recovery/catalogue.h"
#include "core/recovery/engine_binding.h"

#include <optional>

namespace vormand::cli {

// A record's directory path (as the engine gives it), "/"-separated; rooted ("/") for records of a
// directory listing, empty for files found by the full scan. On a whole disk
// (partitioned) the partition's leading "\pN" segment is left out; see
// PartitionOf.
QString DisplayPath(const QString& path, bool listing, bool partitioned = false);
// N of the record's leading "\pN" segment on a whole disk, else nothing.
std::optional<int> PartitionOf(const QString& path, bool partitioned);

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
// From a whole disk, or one partition of it (sourcePartition), also
// partition after source_path: the number of the partition the file is on.
JsonObject EntryJson(int catalogueIndex, const Restoring& entry, bool listing, ScanUnit unit,
                     bool partitioned = false, std::optional<int> sourcePartition = std::nullopt);

}  // namespace vormand::cli
