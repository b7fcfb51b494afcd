// SPDX-License-Identifier: GPL-3.0-or-later
// The data-run decoder on arbitrary bytes, alone and as the run list of a
// non-resident attribute whose sizes come from the input.
#include <cstddef>
#include <cstdint>

#include "ntfs/mft_record.h"
#include "ntfs/run_list.h"
#include "platform/byte_view.h"

using namespace kolvex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ByteView bytes(data, size);
    {
        RunListDecoder decoder(bytes);
        DataRun run;
        size_t runs = 0;
        while (decoder.Next(run) == RunListDecoder::Step::Run) {
            // Every step consumes at least its header byte.
            if (++runs > size) __builtin_trap();
        }
    }
    if (size < 24) return 0;
    // An attribute header over the input: sizes from its first 24 bytes,
    // the run list after them.
    AttributeHeader h;
    h.type = 0x80;
    h.non_resident = true;
    h.length = uint32_t(size);
    h.runs_offset = 24;
    h.allocated_size = bytes.le64(0);
    h.real_size = bytes.le64(8);
    h.first_vcn = 0;
    h.last_vcn = bytes.le64(16);
    CMFTRecord record(nullptr);
    record.Setup(0, 1024, 512u << (data[0] & 7));
    const DataLayout layout = record.MapData(bytes, h);
    uint64_t end = 0;
    for (const DataExtent& e : layout.extents) {
        // Extents come in order, do not overlap and stay within the size.
        if (e.offset < end || e.length == 0 || e.offset + e.length > layout.size) __builtin_trap();
        end = e.offset + e.length;
    }
    return 0;
}
