/*
 * Measures a cluster that starts like a JPEG, TIFF or GIF by decoding it from the volume for each
 * matching table entry, and reports each image it measures with the decoder's format as the
 * extension.
 */
#include "recognisers/gdiplus_plugin.h"

#include "recognisers/decoder_source.h"
#include "recognisers/file_type_table.h"
#include "recognisers/image_decoders.h"

namespace kolvex {
namespace {

// The decoder for a table entry, chosen by the entry's extensions.
uint64_t Measure(size_t entry, DecoderSource& source, DecodedImage& image) {
    // The extensions are tried in this order and the first that the entry holds picks the decoder;
    // an entry with none of them measures 0 and is not reported.
    if (FileTypeTable::EntryHasExtension(entry, "JPG")) return MeasureJpeg(source, image);
    if (FileTypeTable::EntryHasExtension(entry, "TIF")) return MeasureTiff(source, image);
    if (FileTypeTable::EntryHasExtension(entry, "GIF")) return MeasureGif(source, image);
    return 0;
}

}  // namespace

bool GdiPlusPlugin::Recognize(const uint8_t* data, uint32_t available, VolumeReader& reader,
                              uint32_t cluster, uint32_t cluster_bound, uint32_t cluster_size,
                              int32_t found_count, uint64_t& size, const char*& extension,
                              uint32_t&) {
    size = 0;
    // Without a candidate, size stays 0 and true is returned.
    if (!candidates_.MayMatch(data, available)) return true;
    bool go_on = true;
    candidates_.Walk(data, available, [&](size_t entry) {
        DecodedImage image;
        uint64_t measured;
        {
            // The braces end the source's lifetime before any report is made.
            DecoderSource source(reader, cluster, cluster_bound, cluster_size);
            measured = Measure(entry, source, image);
        }
        if (measured != 0) {
            size = measured;
            extension = image.format;
            go_on = Report(&image, extension, GetKind(), size, found_count, cluster,
                           cluster_bound);
        }
        return true;  // decoded or not, the parse completed
    });
    // When several entries measure, this holds the answer of the last report.
    return go_on;
}

}  // namespace kolvex
