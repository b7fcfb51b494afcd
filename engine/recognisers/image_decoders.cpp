// SPDX-License-Identifier: GPL-3.0-or-later
#include "recognisers/image_decoders.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <gif_lib.h>
#include <jerror.h>
#include <jpeglib.h>
#include <tiffio.h>

namespace kolvex {
namespace {

// ---- JPEG -----------------------------------------------------------------

// Bytes handed to libjpeg per refill.
constexpr size_t kJpegChunk = 256 * 1024;
// libjpeg's own pools; a progressive image that needs more is not measured.
constexpr long kJpegMemory = 32l * 1024 * 1024;

struct JpegSource {
    jpeg_source_mgr manager;  // first: libjpeg sees only this part
    const std::function<size_t(uint64_t, void*, size_t)>* read;
    JOCTET* chunk;
    uint64_t next;  // offset of the byte after the last one handed over or skipped
};

struct JpegErrors {
    jpeg_error_mgr manager;  // first, as for the source
    std::jmp_buf jump;
};

void JpegFail(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}

// libjpeg warns (level -1) about corrupt data and then carries on with
// invented pixels; for measuring, a warning is as bad as an error.
void JpegMessage(j_common_ptr info, int level) {
    if (level < 0) JpegFail(info);
}

void JpegSilent(j_common_ptr) {}

void JpegInit(j_decompress_ptr) {}
void JpegTerm(j_decompress_ptr) {}

boolean JpegFill(j_decompress_ptr info) {
    auto* src = reinterpret_cast<JpegSource*>(info->src);
    const size_t got = (*src->read)(src->next, src->chunk, kJpegChunk);
    // No invented end marker: data that stops before EOI is no image.
    if (got == 0) ERREXIT(info, JERR_INPUT_EOF);
    src->next += got;
    src->manager.next_input_byte = src->chunk;
    src->manager.bytes_in_buffer = got;
    return TRUE;
}

void JpegSkip(j_decompress_ptr info, long count) {
    auto* src = reinterpret_cast<JpegSource*>(info->src);
    if (count <= 0) return;
    const size_t n = size_t(count);
    if (n <= src->manager.bytes_in_buffer) {
        src->manager.next_input_byte += n;
        src->manager.bytes_in_buffer -= n;
        return;
    }
    // Skipped bytes (an EXIF block with its thumbnail) are never read.
    src->next += n - src->manager.bytes_in_buffer;
    src->manager.bytes_in_buffer = 0;
}

// The only place that can be left by longjmp; nothing here has a destructor.
bool DecodeJpeg(jpeg_decompress_struct& info, JpegErrors& errors, JpegSource& source) {
    if (setjmp(errors.jump)) return false;
    jpeg_create_decompress(&info);
    info.mem->max_memory_to_use = kJpegMemory;
    info.src = &source.manager;
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return false;
    // Entropy decoding alone decides where the data ends and whether it is
    // sound; the smallest output costs least and consumes the same bytes.
    info.scale_num = 1;
    info.scale_denom = 8;
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    info.do_block_smoothing = FALSE;
    if (info.jpeg_color_space == JCS_YCbCr || info.jpeg_color_space == JCS_GRAYSCALE)
        info.out_color_space = JCS_GRAYSCALE;
    jpeg_start_decompress(&info);
    // Skipping decodes the entropy data of the skipped rows but stops short
    // of the last one, whose reading takes the decoder to the end of the scan.
    if (info.output_height > 1) jpeg_skip_scanlines(&info, info.output_height - 1);
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               info.output_width * info.output_components, 1);
    while (info.output_scanline < info.output_height) jpeg_read_scanlines(&info, row, 1);
    jpeg_finish_decompress(&info);
    return true;
}

// ---- TIFF -----------------------------------------------------------------

// One allocation of libtiff's, and one tile of ours: a whole stripped image
// is decoded row by row, so only a tile or a row is ever held decoded.
constexpr tmsize_t kTiffLargestAllocation = 24l * 1024 * 1024;
constexpr uint64_t kTiffDecodeBudget = 512ull * 1024 * 1024;
constexpr uint32_t kTiffMaxTiles = 1u << 20;
constexpr int kTiffMaxDirectories = 256;

struct TiffStream {
    DecoderSource* source;
    uint64_t position = 0;
    bool failed = false;
};

tmsize_t TiffRead(thandle_t handle, void* buffer, tmsize_t n) {
    auto* stream = static_cast<TiffStream*>(handle);
    if (n <= 0) return 0;
    const size_t got = stream->source->ReadAt(stream->position, buffer, size_t(n));
    stream->position += got;
    return tmsize_t(got);
}

tmsize_t TiffWrite(thandle_t, void*, tmsize_t) { return -1; }

toff_t TiffSeek(thandle_t handle, toff_t offset, int whence) {
    auto* stream = static_cast<TiffStream*>(handle);
    switch (whence) {
    case SEEK_SET: stream->position = offset; break;
    case SEEK_CUR: stream->position += offset; break;
    case SEEK_END: stream->position = stream->source->length() + offset; break;
    default: break;
    }
    return stream->position;
}

int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t handle) { return static_cast<TiffStream*>(handle)->source->length(); }
int TiffMap(thandle_t, void**, toff_t*) { return 0; }
void TiffUnmap(thandle_t, void*, toff_t) {}

int TiffProblem(TIFF*, void* user, const char*, const char*, va_list) {
    static_cast<TiffStream*>(user)->failed = true;
    return 1;  // handled: nothing reaches libtiff's global handlers
}

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
struct TiffOptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// Decodes every tile, or every row of every sample plane, of the current
// directory.
bool DecodeTiffDirectory(TIFF* tiff, const TiffStream& stream, std::vector<uint8_t>& buffer,
                         uint64_t& budget) {
    if (stream.failed) return false;
    if (TIFFIsTiled(tiff)) {
        const uint32_t tiles = TIFFNumberOfTiles(tiff);
        const uint64_t tile_size = TIFFTileSize64(tiff);
        if (tiles == 0 || tiles > kTiffMaxTiles || tile_size == 0 ||
            tile_size > uint64_t(kTiffLargestAllocation))
            return false;
        buffer.resize(size_t(tile_size));
        for (uint32_t i = 0; i < tiles; ++i) {
            if (budget < tile_size) return false;
            budget -= tile_size;
            if (TIFFReadEncodedTile(tiff, i, buffer.data(), tmsize_t(tile_size)) < 0 || stream.failed)
                return false;
        }
        return true;
    }
    uint32_t rows = 0;
    uint16_t planar = PLANARCONFIG_CONTIG, samples = 1;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &rows) || rows == 0) return false;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    const uint16_t planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
    const uint64_t row_size = TIFFScanlineSize64(tiff);
    if (planes == 0 || row_size == 0 || row_size > uint64_t(kTiffLargestAllocation)) return false;
    buffer.resize(size_t(row_size));
    for (uint16_t plane = 0; plane < planes; ++plane) {
        for (uint32_t row = 0; row < rows; ++row) {
            if (budget < row_size) return false;
            budget -= row_size;
            if (TIFFReadScanline(tiff, buffer.data(), row, plane) < 0 || stream.failed) return false;
        }
    }
    return true;
}

// ---- GIF ------------------------------------------------------------------

constexpr uint64_t kGifPixelBudget = 1ull << 28;
constexpr uint32_t kGifMaxImages = 4096;

struct GifStream {
    DecoderSource* source;
    uint64_t position = 0;
};

int GifRead(GifFileType* gif, GifByteType* buffer, int n) {
    auto* stream = static_cast<GifStream*>(gif->UserData);
    if (n <= 0) return 0;
    const size_t got = stream->source->ReadAt(stream->position, buffer, size_t(n));
    stream->position += got;
    return int(got);
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

bool SkipGifExtension(GifFileType* gif) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
    while (block != nullptr)
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
    return true;
}

// Decodes one image line by line into one reused line: memory stays at one
// line however large or many the images are.
bool DecodeGifImage(GifFileType* gif, std::vector<GifPixelType>& line, uint64_t& budget) {
    if (DGifGetImageDesc(gif) == GIF_ERROR) return false;
    const int width = gif->Image.Width;
    const int height = gif->Image.Height;
    if (width <= 0 || height <= 0) return false;
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    if (pixels > budget) return false;
    budget -= pixels;
    line.resize(size_t(width));
    for (int row = 0; row < height; ++row)
        if (DGifGetLine(gif, line.data(), width) == GIF_ERROR) return false;
    return true;
}

}  // namespace

JpegReach DecodeJpegReach(const std::function<size_t(uint64_t, void*, size_t)>& read) {
    std::vector<JOCTET> chunk(kJpegChunk);
    jpeg_decompress_struct info;
    JpegErrors errors;
    JpegSource feed;
    std::memset(&info, 0, sizeof info);
    std::memset(&feed, 0, sizeof feed);
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JpegFail;
    errors.manager.emit_message = JpegMessage;
    errors.manager.output_message = JpegSilent;
    feed.manager.init_source = JpegInit;
    feed.manager.fill_input_buffer = JpegFill;
    feed.manager.skip_input_data = JpegSkip;
    feed.manager.resync_to_restart = jpeg_resync_to_restart;
    feed.manager.term_source = JpegTerm;
    feed.read = &read;
    feed.chunk = chunk.data();

    JpegReach reach;
    reach.complete = DecodeJpeg(info, errors, feed);
    reach.end = feed.next - feed.manager.bytes_in_buffer;
    if (reach.complete) {
        reach.width = info.image_width;
        reach.height = info.image_height;
    }
    jpeg_destroy_decompress(&info);
    return reach;
}

uint64_t JpegLengthByDecoding(DecoderSource& source, DecodedImage& image) {
    const JpegReach reach = DecodeJpegReach(
        [&source](uint64_t offset, void* destination, size_t n) { return source.ReadAt(offset, destination, n); });
    if (!reach.complete) return 0;
    image = DecodedImage{"jpg", reach.width, reach.height, 1};
    return reach.end;
}

uint64_t TiffLengthByDecoding(DecoderSource& source, DecodedImage& image) {
    TiffStream stream{&source};
    std::unique_ptr<TIFFOpenOptions, TiffOptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) return 0;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kTiffLargestAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), TiffProblem, &stream);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), TiffProblem, &stream);
    // "m": no memory mapping; every byte comes through TiffRead.
    std::unique_ptr<TIFF, TiffCloser> tiff(TIFFClientOpenExt(
        "volume", "rm", &stream, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize, TiffMap,
        TiffUnmap, options.get()));
    if (!tiff || stream.failed) return 0;

    uint32_t width = 0, height = 0;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    // A camera's raw negative says so in its first directory.
    const uint8_t* dng_version = nullptr;
    const bool dng = TIFFGetField(tiff.get(), TIFFTAG_DNGVERSION, &dng_version) == 1;
    std::vector<uint8_t> buffer;
    uint64_t budget = kTiffDecodeBudget;
    if (!DecodeTiffDirectory(tiff.get(), stream, buffer, budget)) return 0;
    // Further pages belong to the file as long as they decode; the file ends
    // after the last one that does.
    uint64_t end = source.high_water();
    uint32_t directories = 1;
    while (directories < kTiffMaxDirectories && TIFFReadDirectory(tiff.get()) &&
           !stream.failed && DecodeTiffDirectory(tiff.get(), stream, buffer, budget)) {
        ++directories;
        end = source.high_water();
    }
    image = DecodedImage{dng ? "dng" : "tif", width, height, directories};
    return end;
}

uint64_t GifLengthByDecoding(DecoderSource& source, DecodedImage& image) {
    GifStream stream{&source};
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&stream, GifRead, &error));
    if (!gif) return 0;
    std::vector<GifPixelType> line;
    uint64_t budget = kGifPixelBudget;
    uint32_t images = 0;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return 0;
        if (type == TERMINATE_RECORD_TYPE) break;
        if (type == IMAGE_DESC_RECORD_TYPE) {
            if (++images > kGifMaxImages || !DecodeGifImage(gif.get(), line, budget)) return 0;
        } else if (type == EXTENSION_RECORD_TYPE) {
            if (!SkipGifExtension(gif.get())) return 0;
        } else {
            return 0;
        }
    }
    if (images == 0) return 0;
    image = DecodedImage{"gif", uint32_t(gif->SWidth), uint32_t(gif->SHeight), images};
    // giflib reads no further than it needs, so every byte handed over
    // belongs to the file, the trailer included.
    return stream.position;
}

}  // namespace kolvex
