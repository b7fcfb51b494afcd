// SPDX-License-Identifier: GPL-3.0-or-later
// MFT record parsing on arbitrary bytes: fix-ups, the attribute walk with and
// without extraction, and the record reader. The input doubles as the volume
// the runs point into.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "io/stream.h"
#include "memory_volume.h"
#include "ntfs/mft_record.h"
#include "ntfs/mft_record_reader.h"

using namespace kolvex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The first byte picks the record and cluster sizes; the rest is the record.
    const uint8_t shape = data[0];
    const uint32_t record_size = 256u << (shape & 3);  // 256 .. 2048
    const uint32_t cluster_size = 512u << (shape >> 2 & 3);
    const uint32_t sector_size = (shape & 0x10) ? 512 : 256;
    std::vector<uint8_t> record(data + 1, data + size);
    if (record.size() > record_size) record.resize(record_size);

    static FileHandle volume;
    volume = fuzz::MemoryVolume(data, size);

    CMFTRecord::ApplyFixups(record.data(), uint32_t(record.size()), sector_size);
    {
        CMFTRecord parsed(&volume);
        parsed.Setup(0, uint32_t(record.size()) & ~1u, cluster_size);
        parsed.Parse(record.data(), uint32_t(record.size()), nullptr);
        volatile size_t sink = parsed.name().size() + parsed.data_size();
        (void)sink;
    }
    {
        CMFTRecord parsed(&volume);
        parsed.Setup(0, uint32_t(record.size()) & ~1u, cluster_size);
        parsed.set_output_limit(1 << 20);
        MemoryStream out;
        parsed.Parse(record.data(), uint32_t(record.size()), &out);
    }
    if (record.size() >= 2) {
        MFTRecordReader reader(&volume, 0, cluster_size, record.data(),
                               uint32_t(record.size()) & ~1u);
        uint8_t buffer[700];
        uint32_t got = 0;
        for (int i = 0; i < 64 && reader.Read(buffer, sizeof buffer, &got); ++i) {
            reader.Seek(int64_t(got) * 3, 1);
        }
    }
    return 0;
}
