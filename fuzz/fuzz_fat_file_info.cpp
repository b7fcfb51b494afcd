// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as the content of a deleted JPEG on a well-formed FAT16
// volume: the EXIF path of GetFileInfo reads them through the file reader.
#include <cstring>
#include <vector>

#include "fat/fat_undeleter.h"
#include "memory_volume.h"

namespace {

// Writes x little-endian at offset o; the caller must keep o + 1 inside v.
void Put16(std::vector<uint8_t>& v, size_t o, uint16_t x) {
    v[o] = uint8_t(x);
    v[o + 1] = uint8_t(x >> 8);
}

// Builds a FAT16 boot sector with 512-byte sectors, one sector per cluster, one reserved sector,
// two FATs of 16 sectors and 16 root entries. The root directory therefore starts at sector 1 + 2
// * 16 = 33, fills one sector, and cluster 2 begins at sector 34.
std::vector<uint8_t> Volume(const uint8_t* data, size_t size) {
    const uint32_t sectors = 4096;  // 2 MiB, 512-byte clusters
    std::vector<uint8_t> v(sectors * 512, 0);
    Put16(v, 0x0B, 512);
    v[0x0D] = 1;
    Put16(v, 0x0E, 1);
    v[0x10] = 2;
    Put16(v, 0x11, 16);
    Put16(v, 0x13, uint16_t(sectors));
    Put16(v, 0x16, 16);
    std::memcpy(&v[0x36], "FAT16   ", 8);
    const size_t root = 512 * 33;
    const size_t data_start = root + 512;
    // The 0xE5 first byte marks the entry deleted, and 0x20 sets its attribute byte.
    const uint8_t entry[32] = {0xE5, 'H', 'O', 'T', 'O', ' ', ' ', ' ', 'J', 'P', 'G', 0x20};
    std::memcpy(&v[root], entry, 32);
    Put16(v, root + 0x1A, 2);
    // room is (4096 - 34) * 512 = 2,079,744 bytes, so n stays below 2^24 and the size's top byte
    // at 0x1F stays zero.
    const size_t room = v.size() - data_start;
    const size_t n = size < room ? size : room;
    Put16(v, root + 0x1C, uint16_t(n));
    v[root + 0x1E] = uint8_t(n >> 16);
    if (n) std::memcpy(&v[data_start], data, n);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> volume = Volume(data, size);
    kolvex::CKolvex fat(KOLVEX_MODE_ALL);
    if (!fat.OpenHandle(kolvex::fuzz::MemoryVolume(volume.data(), volume.size()))) return 0;
    // A second call on the same record meets whatever state the first call left behind.
    for (int round = 0; round < 2; ++round) {
        FoundFileInfo info;
        std::memset(&info, 0, sizeof info);
        info.struct_size = KOLVEX_FOUND_FILE_INFO_SIZE;
        info.request = KOLVEX_INFO_ALL;
        fat.GetFileInfo(0, &info);
        // Reading the thumbnail's last byte lets a sanitizer catch a pointer and size that overrun
        // their buffer.
        if (info.exif.thumbnail_size) {
            volatile uint8_t sink = info.exif.thumbnail[info.exif.thumbnail_size - 1];
            (void)sink;
        }
    }
    return 0;
}
