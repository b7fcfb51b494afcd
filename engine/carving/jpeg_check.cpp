/*
 * Decides whether a byte source holds a JPEG that libjpeg decodes to its end, and how far that
 * decode read. CheckJpeg wires up a source manager (Feed) and an error manager (Errors), then runs
 * Decode. Feed pulls 64 KiB chunks from the ByteSource only when libjpeg asks. Errors turns every
 * error and warning into a longjmp back into Decode. The end offset is read from the feed
 * afterwards, whether or not the decode succeeded.
 */
#include "carving/jpeg_check.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace kolvex {
namespace {

constexpr size_t kChunk = 64 * 1024;
// Bounds what libjpeg's memory manager may use, so that a damaged header cannot make it allocate
// without limit.
constexpr long kDecoderMemory = 32l * 1024 * 1024;

struct Feed {
    jpeg_source_mgr manager;  // first: libjpeg sees only this part
    ByteSource* source;
    JOCTET* chunk;
    uint64_t next;  // offset after the last byte handed over or skipped
};

struct Errors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Replaces libjpeg's default error exit, which ends the process; it jumps back to the setjmp in
// Decode instead.
void Fail(j_common_ptr info) { std::longjmp(reinterpret_cast<Errors*>(info->err)->jump, 1); }

// A warning means corrupt data, which is exactly what a wrong join gives.
void Message(j_common_ptr info, int level) {
    // Levels 0 and above are trace messages and are ignored.
    if (level < 0) Fail(info);
}

void Silent(j_common_ptr) {}
void Nothing(j_decompress_ptr) {}

boolean Fill(j_decompress_ptr info) {
    auto* feed = reinterpret_cast<Feed*>(info->src);
    const size_t got = feed->source->ReadAt(feed->next, feed->chunk, kChunk);
    // An exhausted source is an error, so a truncated stream never counts as complete.
    if (got == 0) ERREXIT(info, JERR_INPUT_EOF);
    feed->next += got;
    feed->manager.next_input_byte = feed->chunk;
    feed->manager.bytes_in_buffer = got;
    return TRUE;
}

void Skip(j_decompress_ptr info, long count) {
    auto* feed = reinterpret_cast<Feed*>(info->src);
    if (count <= 0) return;
    const size_t n = size_t(count);
    if (n <= feed->manager.bytes_in_buffer) {
        feed->manager.next_input_byte += n;
        feed->manager.bytes_in_buffer -= n;
        return;
    }
    // Skips past the buffer only by moving next, without reading. Example: with 100 bytes buffered
    // and a skip of 300, next advances by 200 and the following Fill reads from there.
    feed->next += n - feed->manager.bytes_in_buffer;
    feed->manager.bytes_in_buffer = 0;
}

// Left only by longjmp or return; nothing here has a destructor.
bool Decode(jpeg_decompress_struct& info, Errors& errors, Feed& feed) {
    // Nonzero only when Fail jumped back here.
    if (setjmp(errors.jump)) return false;
    jpeg_create_decompress(&info);
    info.mem->max_memory_to_use = kDecoderMemory;
    info.src = &feed.manager;
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return false;
    // Only the entropy data tells a sound stream; the smallest output is
    // the cheapest way through it.
    info.scale_num = 1;
    info.scale_denom = 8;
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    info.do_block_smoothing = FALSE;
    if (info.jpeg_color_space == JCS_YCbCr || info.jpeg_color_space == JCS_GRAYSCALE)
        info.out_color_space = JCS_GRAYSCALE;
    jpeg_start_decompress(&info);
    if (info.output_height > 1) jpeg_skip_scanlines(&info, info.output_height - 1);
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               info.output_width * info.output_components, 1);
    while (info.output_scanline < info.output_height) jpeg_read_scanlines(&info, row, 1);
    jpeg_finish_decompress(&info);
    return true;
}

}  // namespace

size_t MemorySource::ReadAt(uint64_t offset, void* destination, size_t n) {
    if (offset >= size_) return 0;
    n = size_t(std::min<uint64_t>(n, size_ - offset));
    std::memcpy(destination, data_ + offset, n);
    return n;
}

JpegCheck CheckJpeg(ByteSource& source) {
    std::vector<JOCTET> chunk(kChunk);
    jpeg_decompress_struct info;
    Errors errors;
    Feed feed;
    std::memset(&info, 0, sizeof info);
    std::memset(&feed, 0, sizeof feed);
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = Fail;
    errors.manager.emit_message = Message;
    errors.manager.output_message = Silent;
    feed.manager.init_source = Nothing;
    feed.manager.fill_input_buffer = Fill;
    feed.manager.skip_input_data = Skip;
    feed.manager.resync_to_restart = jpeg_resync_to_restart;
    feed.manager.term_source = Nothing;
    feed.source = &source;
    feed.chunk = chunk.data();

    JpegCheck check;
    check.complete = Decode(info, errors, feed);
    // The bytes read minus those still unused. Example: 98304 read with 1000 left unused gives an
    // end of 97304.
    const uint64_t consumed = feed.next - feed.manager.bytes_in_buffer;
    check.end = consumed < feed.next ? consumed : feed.next;
    // Runs on both success and failure, because Decode may leave by longjmp before its own
    // cleanup.
    jpeg_destroy_decompress(&info);
    return check;
}

}  // namespace kolvex
