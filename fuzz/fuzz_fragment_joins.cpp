// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as a deleted file (a photo, a program stream, a PDF, a page)
// written around a live file on a FAT16 volume: the first two bytes choose
// the first piece's length and the gap, the rest is the file, its first piece
// before the live file and the rest after it. The listing's free-cluster
// reading, its decoder check and state, and the full scan's gap carving and
// joins all read it; the PDF and HTML joins also read the bytes as found with
// a hole.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "carving/jpeg_gap.h"
#include "carving/pdf_gap.h"
#include "carving/text_gap.h"
#include "fat/fat_undeleter.h"
#include "fullscan/full_scan.h"
#include "io/fragment_reader.h"
#include "memory_volume.h"

namespace {

constexpr uint32_t kSectors = 4096;  // 2 MiB, 512-byte clusters
constexpr size_t kRoot = 512 * 33;
constexpr size_t kData = kRoot + 512;

void Put16(std::vector<uint8_t>& v, size_t o, uint16_t x) {
    v[o] = uint8_t(x);
    v[o + 1] = uint8_t(x >> 8);
}

void Entry(std::vector<uint8_t>& v, size_t at, const char* name, uint16_t cluster, uint32_t size) {
    std::memcpy(&v[at], name, 11);
    v[at + 11] = 0x20;
    Put16(v, at + 0x1A, cluster);
    Put16(v, at + 0x1C, uint16_t(size));
    Put16(v, at + 0x1E, uint16_t(size >> 16));
}

std::vector<uint8_t> Volume(const uint8_t* data, size_t size) {
    std::vector<uint8_t> v(kSectors * 512, 0);
    Put16(v, 0x0B, 512);
    v[0x0D] = 1;
    Put16(v, 0x0E, 1);
    v[0x10] = 2;
    Put16(v, 0x11, 16);
    Put16(v, 0x13, uint16_t(kSectors));
    Put16(v, 0x16, 16);
    std::memcpy(&v[0x36], "FAT16   ", 8);
    const uint32_t first = 1 + (size > 0 ? data[0] % 24 : 0);
    const uint32_t gap = 1 + (size > 1 ? data[1] % 24 : 0);
    const uint8_t* photo = size > 2 ? data + 2 : data;
    const size_t room = v.size() - kData - size_t(gap) * 512;
    const size_t n = size > 2 ? std::min(size - 2, room) : 0;

    // The live file: a chain in both FATs and text in its clusters.
    const uint32_t live = 2 + first;
    for (uint32_t i = 0; i < gap; ++i) {
        const uint16_t next = i + 1 == gap ? 0xFFFF : uint16_t(live + i + 1);
        for (size_t fat = 0; fat < 2; ++fat) Put16(v, 512 + fat * 16 * 512 + (live + i) * 2, next);
        std::memset(&v[kData + size_t(live + i - 2) * 512], 'a' + int(i % 26), 512);
    }
    Entry(v, kRoot, "LIVE    TXT", uint16_t(live), gap * 512);
    Entry(v, kRoot + 32, "\xE5HOTO   JPG", 2, uint32_t(n));
    const size_t head = std::min<size_t>(n, size_t(first) * 512);
    if (head) std::memcpy(&v[kData], photo, head);
    if (n > head) std::memcpy(&v[kData + size_t(first + gap) * 512], photo + head, n - head);
    return v;
}

uint8_t Go(void*, const char*, int32_t, uint32_t, uint32_t, int32_t, uint32_t, uint32_t, intptr_t) {
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::vector<uint8_t> volume = Volume(data, size);

    kolvex::CKolvex fat(KOLVEX_MODE_ALL);
    if (fat.OpenHandle(kolvex::fuzz::MemoryVolume(volume.data(), volume.size()))) {
        for (uint32_t i = 0; i < uint32_t(fat.GetFoundFilesCount()); ++i) {
            FoundFileInfo info;
            std::memset(&info, 0, sizeof info);
            info.struct_size = KOLVEX_FOUND_FILE_INFO_SIZE;
            info.request = KOLVEX_INFO_ALL;
            fat.GetFileInfo(i, &info);
            const kolvex::FoundFile& file = fat.files()[i];
            // A join never takes a cluster the live file holds.
            for (const kolvex::ClusterRun& run : file.pieces)
                for (uint32_t c = run.cluster; c < run.cluster + run.count; ++c)
                    if (fat.IsMarked(c)) std::abort();
        }
    }

    // The bytes as a PDF or HTML page found with a hole: a join keeps to them.
    if (size > 2) {
        for (const kolvex::GapJoin& join : {kolvex::PdfGapCarver::FindIn(data + 2, size - 2, 512),
                                            kolvex::TextGapCarver::FindIn(data + 2, size - 2, 512)}) {
            if (join.size == 0) continue;
            if (join.size > size - 2 || join.first.cluster != 0 || join.first.count == 0 ||
                join.second.cluster <= join.first.count ||
                uint64_t(join.second.cluster + join.second.count - 1) * 512 >= size - 2)
                std::abort();
        }
    }

    kolvex::FullScan scan;
    if (scan.ScanHandle(kolvex::fuzz::MemoryVolume(volume.data(), volume.size()), Go, 0, 64u << 10)) {
        for (const kolvex::FoundFile& file : scan.files()) {
            uint64_t held = 0;
            for (const kolvex::ClusterRun& run : file.pieces) {
                if (run.count == 0 || run.cluster < 2 ||
                    uint64_t(run.cluster) + run.count > scan.geometry().cluster_bound)
                    std::abort();
                held += uint64_t(run.count) * scan.geometry().bytes_per_cluster;
            }
            if (!file.pieces.empty() && held < file.size) std::abort();
        }
    }
    return 0;
}
