// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as a FAT volume: open, walk, then ask every record for its
// names, EXIF data and state, as a caller would.
#include <cstring>

#include "fat/fat_undeleter.h"
#include "memory_volume.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kolvex::CKolvex fat(KOLVEX_MODE_ALL);
    if (!fat.OpenHandle(kolvex::fuzz::MemoryVolume(data, size))) return 0;
    const int count = fat.GetFoundFilesCount();
    for (int i = 0; i < count && i < 64; ++i) {
        FoundFileInfo info;
        std::memset(&info, 0, sizeof info);
        info.struct_size = KOLVEX_FOUND_FILE_INFO_SIZE;
        info.request = KOLVEX_INFO_ALL;
        fat.GetFileInfo(uint32_t(i), &info);
    }
    fat.UpdateFileFirstClusterData();
    if (count > 0) fat.RestoreErasedFile(0, u"/dev/null");
    return 0;
}
