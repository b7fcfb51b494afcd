// SPDX-License-Identifier: GPL-3.0-or-later
// gzip, bzip2 and xz: each measured by running its own decoder to the end of
// the stream, with streams that follow right after counted in.
#include <bzlib.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <zlib.h>

#include <random>

#include "recognisers/format_registry.h"
#include "recognisers_harness.h"

namespace kolvex::test {
namespace {

// Builds gzip, bzip2 and xz streams with the real encoders from seeded text, then asks each
// format's recogniser at the first cluster of an image holding them and checks the size it
// reports. Join puts streams and trailing junk together, and Flipped damages one byte of a copy.
// Each case gets a fresh image and recogniser, so nothing carries between cases. Content draws
// from a seeded mt19937, so the same seed always gives the same bytes.
Bytes Content(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes b(n);
    // Words from a small alphabet: compressible, yet not a single run.
    for (uint8_t& c : b) c = uint8_t('a' + random() % 8);
    return b;
}

// A gzip member; with `header`, every optional header field is written.
Bytes Gzip(const Bytes& content, bool header = false) {
    z_stream s{};
    // 16 + MAX_WBITS makes zlib write a gzip wrapper rather than a zlib one.
    EXPECT_EQ(deflateInit2(&s, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    char name[] = "notes.txt", comment[] = "kept for later";
    // One subfield: two ID bytes, a little-endian length of 2, then two data bytes.
    Bytef extra[] = {'K', 'x', 2, 0, 7, 7};
    gz_header h{};
    h.name = reinterpret_cast<Bytef*>(name);
    h.comment = reinterpret_cast<Bytef*>(comment);
    h.extra = extra;
    h.extra_len = sizeof extra;
    h.hcrc = 1;
    h.os = 3;
    // The fields are filled in either way, but they reach the stream only with `header`; otherwise
    // the member's header carries none of them.
    if (header) {
        EXPECT_EQ(deflateSetHeader(&s, &h), Z_OK);
    }
    // deflateBound sizes the compressed data; the extra 256 bytes leave room for the optional
    // header fields.
    Bytes out(deflateBound(&s, uLong(content.size())) + 256);
    s.next_in = const_cast<Bytef*>(content.data());
    s.avail_in = uInt(content.size());
    s.next_out = out.data();
    s.avail_out = uInt(out.size());
    // A single Z_FINISH call must finish the member, so the whole output has to fit in `out`.
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

Bytes Bzip2(const Bytes& content) {
    // Room for the compressed stream is the input size plus 1% plus 600 bytes; n goes in as that
    // room and comes back as the length written.
    Bytes out(content.size() + content.size() / 100 + 600);
    // A copy, because the bzip2 call takes a non-const source pointer.
    Bytes in = content;
    unsigned n = unsigned(out.size());
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &n,
                                       reinterpret_cast<char*>(in.data()), unsigned(in.size()), 9,
                                       0, 0),
              BZ_OK);
    out.resize(n);
    return out;
}

Bytes Xz(const Bytes& content) {
    Bytes out(lzma_stream_buffer_bound(content.size()));
    // n is the output position: the encoder writes from it and advances it, so it must start at 0.
    size_t n = 0;
    EXPECT_EQ(lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, content.data(), content.size(),
                                      out.data(), &n, out.size()),
              LZMA_OK);
    out.resize(n);
    return out;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) Append(all, p);
    return all;
}

// b is taken by value, so the caller's stream stays whole; XOR with 0x40 changes one bit of the
// byte at `at`.
Bytes Flipped(Bytes b, size_t at) {
    b[at] ^= 0x40;
    return b;
}

TEST(RecognisersCompressed, StreamsAreMeasuredToTheirEndAndJoinedWhenTheNextFollows) {
    // Junk after a stream checks that the size stops at the stream's end and not at the image's.
    const Bytes junk = Content(700, 99);
    const Bytes a = Content(20000, 1), b = Content(3000, 2);
    const Bytes gz = Gzip(a), gz2 = Gzip(b), gz_fields = Gzip(a, true);
    const Bytes bz = Bzip2(a), bz2 = Bzip2(b);
    const Bytes xz = Xz(a), xz2 = Xz(b);
    const Bytes zeros4 = {0, 0, 0, 0}, zeros2 = {0, 0};
    Bytes xz_to_cluster = xz;
    PadTo(xz_to_cluster, RecogniserImage::kClusterSize);
    Bytes reserved_flag = gz;
    // Byte 3 of a gzip member is its flag byte; 0x20 sets one of the bits the format reserves.
    reserved_flag[3] |= 0x20;

    struct Case {
        const char* what;
        const char* extension;  // the format's
        Bytes bytes;
        uint64_t expected;
    };
    // A gzip member ends in 4 bytes of CRC and then 4 of length, so size - 6 hits the CRC and size
    // - 2 hits the length. Three header bytes that do not inflate add nothing to the first member.
    // Between xz streams two groups of four zeros count as 8 bytes because a stream follows them;
    // two zeros are no whole word, so only the first stream counts.
    const Case cases[] = {
        {"gzip", "gz", Join({gz, junk}), gz.size()},
        {"gzip with extra field, name, comment and header CRC", "gz", Join({gz_fields, junk}),
         gz_fields.size()},
        {"two gzip members", "gz", Join({gz, gz2, junk}), gz.size() + gz2.size()},
        {"a member start that does not inflate", "gz", Join({gz, Bytes{0x1F, 0x8B, 0x08}, junk}),
         gz.size()},
        {"gzip whose trailer CRC is wrong", "gz", Flipped(gz, gz.size() - 6), 0},
        {"gzip whose trailer length is wrong", "gz", Flipped(gz, gz.size() - 2), 0},
        {"gzip with a reserved flag", "gz", reserved_flag, 0},
        {"gzip cut short", "gz", Bytes(gz.begin(), gz.end() - 100), 0},
        {"bzip2", "bz2", Join({bz, junk}), bz.size()},
        {"two bzip2 streams", "bz2", Join({bz, bz2, junk}), bz.size() + bz2.size()},
        {"a damaged second bzip2 stream", "bz2", Join({bz, Flipped(bz2, 40), junk}), bz.size()},
        {"bzip2 with a damaged block", "bz2", Flipped(bz, bz.size() / 2), 0},
        {"xz", "xz", Join({xz, junk}), xz.size()},
        {"xz streams with padding between", "xz", Join({xz, zeros4, zeros4, xz2, junk}),
         xz.size() + 8 + xz2.size()},
        {"padding no stream follows", "xz", Join({xz, zeros4, junk}), xz.size()},
        {"padding of no whole word", "xz", Join({xz, zeros2, xz2}), xz.size()},
        // As a volume holds two files: the second starts a cluster of its own.
        {"zeros up to the next cluster, then a stream", "xz", Join({xz_to_cluster, xz2}),
         xz.size()},
        {"xz whose footer is damaged", "xz", Flipped(xz, xz.size() - 1), 0},
        {"xz with a damaged block", "xz", Flipped(xz, xz.size() / 2), 0},
    };
    for (const Case& c : cases) {
        const FormatEntry* entry = FormatOfExtension(c.extension);
        ASSERT_NE(entry, nullptr) << c.extension;
        RecogniserImage img(c.bytes);
        CallbackLog log;
        auto plugin = MakeRecogniser(*entry, &CallbackLog::Callback, log.user());
        // Cluster 2 is the image's first cluster, so each stream is asked about at offset 0; with
        // the log, Ask also checks that a find is reported exactly once.
        const Answer answer = img.Ask(*plugin, 2, &log);
        EXPECT_EQ(answer.size, c.expected) << c.what;
        // Extension and kind are only compared when a size is expected, since Ask fills the
        // extension only for a find.
        if (c.expected) {
            EXPECT_EQ(answer.extension, c.extension) << c.what;
            EXPECT_EQ(answer.kind, entry->kind) << c.what;
        }
    }
}

}  // namespace
}  // namespace kolvex::test
