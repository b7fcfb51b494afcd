// SPDX-License-Identifier: GPL-3.0-or-later
// Two-piece joins of PDF files in the full scan: a PDF whose end was found
// but one of whose cross-reference sections (tables or streams) lies a whole
// number of clusters after where it was written was written around other
// data. The objects the sections list say where the hole is: those before it
// sit at their offsets, those after it one hole further on. Where the cut falls inside a compressed
// stream, inflating it across each candidate boundary decides; where nothing
// decides, the PDF is left as it was found.
#pragma once

#include <cstdint>

#include "carving/cluster_scan.h"
#include "carving/jpeg_gap.h"

namespace kolvex {

class PdfGapCarver {
public:
    // Larger PDFs are left as found.
    static constexpr uint64_t kMaxFileBytes = 64ull << 20;

    // For a PDF found from cluster on with size bytes up to its end.
    static GapJoin Find(const ScanVolume& volume, uint32_t cluster, uint64_t size);

    // The same over the found bytes themselves: cluster_size is the unit
    // holes and cuts are made of; first and second count those units from
    // the PDF's start.
    static GapJoin FindIn(const uint8_t* bytes, uint64_t size, uint32_t cluster_size);
};

}  // namespace kolvex
