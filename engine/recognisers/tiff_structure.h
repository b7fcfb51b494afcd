// SPDX-License-Identifier: GPL-3.0-or-later
// Where a file laid out as TIFF ends, found from its structure alone: the
// camera raw formats that keep TIFF's directories under a magic number of
// their own, whose image data no TIFF decoder reads.
#pragma once

#include <cstdint>

#include "recognisers/plugin.h"

namespace kolvex {

// The furthest byte that any directory (the main chain, sub-directories,
// EXIF, GPS and interoperability directories), any entry's values held
// out of line, any strip or tile, or the embedded JPEG reaches, counted
// from the context's cluster; 0 when the structure does not hold. The
// header's first two bytes give the byte order; its magic is the caller's.
// Work is bounded by a constant: 16 directories of at most 256 entries and
// 1024 strips or tiles, a few KiB for a real file.
uint64_t TiffStructureEnd(const ClusterContext& context);

}  // namespace kolvex
