// SPDX-License-Identifier: GPL-3.0-or-later
// The whole NTFS search on a small in-memory volume: boot sector, MFT
// loading, the record walk, directory paths, file information with EXIF,
// and the restore of small files.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "memory_volume.h"
#include "ntfs/ntfs_undeleter.h"
#include "platform/text.h"

using namespace kolvex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    NtfsUndelete undeleter;
    if (!undeleter.OpenHandle(fuzz::MemoryVolume(data, size))) return 0;

    static int target_fd = ::memfd_create("fuzz-restore", MFD_CLOEXEC);
    const std::u16string target = Utf8ToUtf16("/proc/self/fd/" + std::to_string(target_fd));
    const int count = undeleter.GetFoundFilesCount();
    for (int i = 0; i < count && i < 256; ++i) {
        FoundFileInfo info{};
        info.struct_size = KOLVEX_FOUND_FILE_INFO_SIZE;
        info.request = KOLVEX_INFO_ALL;
        undeleter.GetFileInfo(uint32_t(i), &info);
        if (info.exif.thumbnail_size != 0) {
            volatile uint8_t sink = info.exif.thumbnail[info.exif.thumbnail_size - 1];
            (void)sink;
        }
        // Sizes come from the input; only small files are written out.
        if (target_fd >= 0 && info.size_high == 0 && info.size_low <= (1u << 20) && i < 16) {
            undeleter.RestoreErasedFile(uint32_t(i), target.c_str());
        }
    }
    return 0;
}
