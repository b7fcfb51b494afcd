// SPDX-License-Identifier: GPL-3.0-or-later
// EXIF extraction on arbitrary bytes: as a JPEG file through a stream, and as
// an APP1 payload handed straight to the EXIF parser.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "exif/exif.h"
#include "io/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        kolvex::MemoryStream stream;
        stream.bytes().assign(data, data + size);
        ExifInfo info;
        std::memset(&info, 0, sizeof info);
        kolvex::ExifExtractor extractor(&info);
        extractor.Extract(stream);
        // Touch the thumbnail so a pointer outside the copy shows up.
        if (info.thumbnail_size != 0) {
            volatile uint8_t sink = info.thumbnail[0] ^ info.thumbnail[info.thumbnail_size - 1];
            (void)sink;
        }
    }
    {
        // An APP1 segment holds at most 65533 payload bytes; the parser takes
        // the segment length, which counts its two length bytes.
        const size_t payload = size < 65533 ? size : 65533;
        kolvex::ExifExtractor extractor;
        extractor.ParseExif(data, uint32_t(payload + 2));
        const ExifInfo& info = extractor.info();
        if (info.thumbnail_size != 0) {
            volatile uint8_t sink = info.thumbnail[0] ^ info.thumbnail[info.thumbnail_size - 1];
            (void)sink;
        }
    }
    return 0;
}
