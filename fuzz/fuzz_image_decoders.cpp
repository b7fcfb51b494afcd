// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes handed to the JPEG, TIFF and GIF decoders through the
// decoders' source, whatever their signature: nothing is measured past what
// the source holds, and the reader is put back.
#include <cstdlib>
#include <vector>

#include "fat/geometry.h"
#include "io/volume_reader.h"
#include "memory_volume.h"
#include "recognisers/decoder_source.h"
#include "recognisers/image_decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr uint32_t kUnit = 512;
    // Empty inputs and inputs over 4 MiB are skipped.
    if (size == 0 || size > (4u << 20)) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    // Pads up to whole 512-byte units with zeros, e.g. 1000 bytes become 1024.
    bytes.resize((size + kUnit - 1) / kUnit * kUnit, 0);
    kolvex::FileHandle handle = kolvex::fuzz::MemoryVolume(bytes.data(), bytes.size());
    if (!handle.valid()) return 0;
    kolvex::FatGeometry geometry;
    // Units are numbered from 2, so 1024 bytes give clusters 2 and 3 with a bound of 4.
    geometry.total_clusters = uint32_t(bytes.size() / kUnit);
    geometry.cluster_bound = geometry.total_clusters + 2;
    kolvex::VolumeReader reader(&handle, &geometry, 64 * 1024, 0);
    using LengthByDecoding = uint64_t (*)(kolvex::DecoderSource&, kolvex::DecodedImage&);
    const kolvex::ClusterContext context{kolvex::ByteView(bytes.data(), bytes.size()), reader, 2,
                                         geometry.cluster_bound, kUnit, 0};
    for (LengthByDecoding decode :
         {LengthByDecoding(kolvex::JpegLengthByDecoding),
          LengthByDecoding(kolvex::TiffLengthByDecoding),
          LengthByDecoding(kolvex::GifLengthByDecoding)}) {
        // Position 99 is a marker: each decoder must leave the reader there, as checked below.
        reader.Seek(99, 0);
        uint64_t size_found = 0;
        uint64_t length = 0;
        {
            // The source lives in its own block, so the reader is checked only after the source is
            // destroyed.
            kolvex::DecoderSource source(context);
            kolvex::DecodedImage image;
            size_found = decode(source, image);
            length = source.length();
            // A decoder that reports a length must also have set the image format.
            if (size_found != 0 && !image.format) std::abort();
        }
        // A decoded length never exceeds what the source holds.
        if (size_found > length || reader.Tell() != 99) std::abort();
    }
    return 0;
}
