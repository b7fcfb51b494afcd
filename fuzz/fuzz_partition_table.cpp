// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as a whole disk: read its MBR or GPT, then open the file
// systems of its partitions and ask every record for its names.
#include <cstring>

#include "memory_volume.h"
#include "platform/partition_table.h"
#include "partitions/partitioned_disk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kolvex::FileHandle disk = kolvex::fuzz::MemoryVolume(data, size);
    for (uint32_t sector : {512u, 4096u}) kolvex::ReadPartitionTable(disk, size, sector);
    kolvex::PartitionedDisk partitioned(KOLVEX_MODE_ALL);
    if (!partitioned.OpenHandle(std::move(disk))) return 0;
    const int count = partitioned.GetFoundFilesCount();
    for (int i = 0; i < count && i < 64; ++i) {
        FoundFileInfo info;
        std::memset(&info, 0, sizeof info);
        info.struct_size = KOLVEX_FOUND_FILE_INFO_SIZE;
        info.request = KOLVEX_INFO_NAMES | KOLVEX_INFO_STATE;
        partitioned.GetFileInfo(uint32_t(i), &info);
    }
    return 0;
}
