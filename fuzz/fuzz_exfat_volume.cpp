// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as an exFAT volume: open, walk, then ask every record for
// its names, EXIF data and state, and restore the first, as a caller would.
#include <cstring>

#include "exfat/exfat_undeleter.h"
#include "memory_volume.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kolvex::ExFatUndelete exfat(KOLVEX_MODE_ALL);
    if (!exfat.OpenHandle(kolvex::fuzz::MemoryVolume(data, size))) return 0;
    const int count = exfat.GetFoundFilesCount();
    for (int i = 0; i < count && i < 64; ++i) {
        FoundFileInfo info;
        std::memset(&info, 0, sizeof info);
        info.struct_size = KOLVEX_FOUND_FILE_INFO_SIZE;
        info.request = KOLVEX_INFO_ALL;
        exfat.GetFileInfo(uint32_t(i), &info);
    }
    if (count > 0) exfat.RestoreErasedFile(0, u"/dev/null");
    return 0;
}
