// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as a whole volume for the full scan: whatever boot sector
// and clusters they hold, the scan ends, and every record lies inside the
// volume with a size.
#include <cstdlib>

#include "fat/fat_undeleter.h"
#include "fullscan/full_scan.h"
#include "memory_volume.h"

namespace {

uint8_t Callback(void*, const char*, int32_t, uint32_t, uint32_t, int32_t, uint32_t cluster,
                 uint32_t bound, intptr_t) {
    if (cluster > bound) std::abort();
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (4u << 20)) return 0;
    kolvex::FileHandle handle = kolvex::fuzz::MemoryVolume(data, size);
    if (!handle.valid()) return 0;
    // Blocks from one sector to 64 KiB, chosen by the length.
    const uint32_t block = 512u << (size % 8);
    kolvex::FullScan scan;
    if (!scan.ScanHandle(std::move(handle), Callback, 0, block)) return 0;
    for (const kolvex::FoundFile& file : scan.files()) {
        if (file.size == 0 || file.state != 4) std::abort();
        if (file.first_cluster < 2 || file.first_cluster >= scan.geometry().cluster_bound)
            std::abort();
    }
    return 0;
}
