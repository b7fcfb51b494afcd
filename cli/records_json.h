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

// One catalogue entry: index, engine_index, name, path, size, ext, kind,
// state, chance, cluster and, when present, exif.
JsonObject EntryJson(int catalogueIndex, const Restoring& entry, bool listing);

}  // namespace vormand::cli
