// SPDX-License-Identifier: GPL-3.0-or-later
#include "recognisers/decoded_images.h"

#include "recognisers/decoder_source.h"
#include "recognisers/file_type_table.h"
#include "recognisers/image_decoders.h"

namespace kolvex {
namespace {

// The decoder for a table entry, chosen by the entry's extensions.
uint64_t LengthByDecoding(size_t entry, DecoderSource& source, DecodedImage& image) {
    // Checked in this order, so an entry listing more than one of these extensions is decoded as
    // JPEG first; an entry listing none returns 0 and leaves the image as it was built.
    if (FileTypeTable::EntryHasExtension(entry, "JPG")) return JpegLengthByDecoding(source, image);
    if (FileTypeTable::EntryHasExtension(entry, "TIF")) return TiffLengthByDecoding(source, image);
    if (FileTypeTable::EntryHasExtension(entry, "GIF")) return GifLengthByDecoding(source, image);
    return 0;
}

}  // namespace

// The base plugin is gated on the first bytes PreSelection gives for kind::kImage, and candidates_
// is built for the same kind.
GdiPlusPlugin::GdiPlusPlugin(ScanCallback callback, intptr_t user)
    : Plugin(callback, user, kind::kImage, PreSelection(kind::kImage).first_bytes()),
      candidates_(kind::kImage) {}

bool GdiPlusPlugin::RecognizeCandidate(const ClusterContext& context, RecogniseResult& result) {
    bool go_on = true;
    // The callback returns true every time, so go_on holds the answer of the last Report made for
    // this cluster.
    candidates_.Walk(context.bytes.data(), context.bytes.size(), [&](size_t entry) {
        DecodedImage image;
        uint64_t length;
        {
            const uint64_t scanned = uint64_t(context.cluster) * context.cluster_size;
            // Example: at cluster 10 with 4096-byte clusters, scanned is 40960 and allowed is 64
            // MiB plus 163840 bytes; once decoded_ reaches allowed, the cap is 0 and the decoder
            // sees an empty source.
            const uint64_t allowed = kFreeDecodeBytes + kDecodeBytesPerScannedByte * scanned;
            // The source lives only in this block, so its destructor puts the reader back before
            // Report runs.
            DecoderSource source(context);
            source.Cap(allowed > decoded_ ? allowed - decoded_ : 0);
            length = LengthByDecoding(entry, source, image);
            // Adds the furthest byte the decoder actually read, not the cap it was given.
            decoded_ += source.high_water();
        }
        go_on = Report(context, result, length, image.format, GetKind(), &image);
        return true;  // decoded or not, the parse completed
    });
    return go_on;
}

}  // namespace kolvex
