// SPDX-License-Identifier: GPL-3.0-or-later
// RIFF, MP3, MP4, Matroska and MPEG program and transport streams.
#include <gtest/gtest.h>

#include "recognisers/matroska_plugin.h"
#include "recognisers/mp3_plugin.h"
#include "recognisers/mp4_plugin.h"
#include "recognisers/mpeg_ps_plugin.h"
#include "recognisers/riff_plugin.h"
#include "recognisers_harness.h"

namespace kolvex::test {
namespace {

// Stores v as four bytes at offset at, most significant byte first when big is set and least
// significant first otherwise, growing b with zero bytes when it is too short; 0x01020304 becomes
// 01 02 03 04 big-endian and 04 03 02 01 little-endian.
void Put32(Bytes& b, size_t at, uint32_t v, bool big) {
    if (b.size() < at + 4) b.resize(at + 4);
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (big ? 24 - 8 * i : 8 * i));
}

// --- RIFF ---------------------------------------------------------------------

Bytes Riff(const char* form, uint32_t length) {
    // A bare 12-byte header with no body: the four letters, the little-endian length at offset 4
    // (the cases expect the file to be this plus 8), then the four-character form type.
    Bytes b = ToBytes("RIFF");
    Put32(b, 4, length, false);
    Append(b, std::string(form, 4));
    return b;
}

// Each case expects length + 8 computed in 32 bits, or 0 when the form is not accepted, the sum
// wraps to 0, or the claimed clusters run past bound. 0xFFFFFFFC + 8 wraps to 4 and 0xFFFFFFF8 + 8
// to 0. Starting at cluster 350 with bound 400, 100 clusters are too many and 49 are not.
TEST(RecognisersRiff, FormTypeAndHeaderLengthDecide) {
    struct Case {
        const char* form;
        uint32_t length;
        // Cluster the header is placed at and asked at; clusters are 512 bytes and cluster 2 is
        // the image's first byte.
        uint32_t cluster;
        uint32_t bound;
        uint64_t size;  // 0: not found
        const char* extension;
    };
    const Case cases[] = {
        {"WAVE", 1000, 2, 400, 1008, "wav"},
        {"AVI ", 1000, 2, 400, 1008, "avi"},
        {"RMID", 10, 2, 400, 18, "rmi"},
        {"RDIB", 10, 2, 400, 18, "rdi"},
        {"RMMP", 10, 2, 400, 18, "mmp"},
        {"PAL ", 10, 2, 400, 18, "pal"},
        {"ACON", 10, 2, 400, 0, nullptr},  // an animated cursor is not one of these
        {"WAVE", 0xFFFFFFFC, 2, 400, 4, "wav"},  // length + 8 taken in 32 bits
        {"WAVE", 0xFFFFFFF8, 2, 400, 0, nullptr},
        // 100 clusters starting 50 clusters before the bound.
        {"WAVE", 100 * 512 - 8, 350, 400, 0, nullptr},
        {"WAVE", 49 * 512 - 8, 350, 400, 49 * 512, "wav"},
    };
    for (const Case& c : cases) {
        // (cluster - 2) * 512 zero bytes put the header at the start of cluster cluster: 350 gives
        // 348 * 512 bytes of padding.
        Bytes image(size_t(c.cluster - 2) * 512, 0);
        Append(image, Riff(c.form, c.length));
        RecogniserImage img(image);
        CallbackLog log;
        RiffPlugin plugin(&CallbackLog::Callback, log.user());
        // Taken before Ask, so the comparison below counts only the reads Ask itself makes.
        const uint64_t reads = img.reader().system_reads();
        const Answer a = img.Ask(plugin, c.cluster, &log, c.bound);
        EXPECT_EQ(img.reader().system_reads(), reads);  // the buffer is enough
        EXPECT_EQ(a.size, c.size) << c.form << " " << c.length;
        // Checked only for found files: the extension, exactly one callback, and that callback's
        // kind.
        if (c.size) {
            EXPECT_EQ(a.extension, c.extension);
            ASSERT_EQ(log.calls.size(), 1u);
            EXPECT_EQ(log.calls[0].kind, kind::kRiff);
        }
    }
}

// --- MP3 ----------------------------------------------------------------------

// MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, no padding: 417 bytes.
Bytes Frames(int count) {
    Bytes b;
    for (int i = 0; i < count; ++i) {
        // Each 417-byte frame is filled with its own index, so neighbouring frames differ, and its
        // first four bytes are then overwritten with the header.
        Bytes f(417, uint8_t(i));
        f[0] = 0xFF;
        f[1] = 0xFB;
        f[2] = 0x90;
        f[3] = 0x00;
        Append(b, f);
    }
    return b;
}

// "ID3", the version, a zero byte, the flags and the size as four 7-bit groups with each high bit
// clear, then size zero bytes of body and, with footer_bytes, ten more zeros; size 300 is written
// 00 00 02 2C and the tag is 310 bytes.
Bytes Id3v2(uint8_t version, uint8_t flags, uint32_t size, bool footer_bytes) {
    Bytes b = ToBytes("ID3");
    b.push_back(version);
    b.push_back(0);
    b.push_back(flags);
    for (int shift : {21, 14, 7, 0}) b.push_back(uint8_t((size >> shift) & 0x7F));
    b.resize(10 + size, 0);
    if (footer_bytes) Append(b, Bytes(10, 0));
    return b;
}

Bytes Id3v1() {
    Bytes b = ToBytes("TAG");
    b.resize(128, ' ');
    return b;
}

// Found cases expect the whole file: 11 frames are 4587 bytes, 3 frames and the 128-byte ID3v1 tag
// 1379, and a 310-byte ID3v2 tag with 12 frames 5314, or 5324 with the footer. Ten bare frames, a
// lone ID3v1 tag and a size byte with its high bit set give 0.
TEST(RecognisersMp3, FramesAndTagsDecide) {
    struct Case {
        const char* what;
        Bytes file;
        bool found;
    };
    std::vector<Case> cases;
    cases.push_back({"11 frames", Frames(11), true});
    cases.push_back({"10 frames", Frames(10), false});
    Bytes three_and_tag = Frames(3);
    Append(three_and_tag, Id3v1());
    cases.push_back({"3 frames and ID3v1", three_and_tag, true});
    Bytes v23 = Id3v2(3, 0, 300, false);
    Append(v23, Frames(12));
    cases.push_back({"ID3v2.3", v23, true});
    Bytes v24 = Id3v2(4, 0, 300, false);
    Append(v24, Frames(12));
    cases.push_back({"ID3v2.4 without footer", v24, true});
    Bytes v24_footer = Id3v2(4, 0x10, 300, true);
    Append(v24_footer, Frames(12));
    cases.push_back({"ID3v2.4 with footer", v24_footer, true});
    Bytes bad_size = Id3v2(3, 0, 300, false);
    // Offset 7 is the second of the four size bytes; 0x80 sets the high bit that each 7-bit group
    // keeps clear.
    bad_size[7] = 0x80;
    Append(bad_size, Frames(12));
    cases.push_back({"tag size not syncsafe", bad_size, false});
    Bytes tag_only = Id3v1();
    tag_only.resize(1024, 0);
    cases.push_back({"ID3v1 alone", tag_only, false});

    for (const Case& c : cases) {
        Bytes image = c.file;
        const size_t length = image.size();
        // 2048 zero bytes after the file, so a found size must stop at the file's end, not the
        // image's.
        image.resize(length + 2048, 0);
        RecogniserImage img(image);
        CallbackLog log;
        Mp3Plugin plugin(&CallbackLog::Callback, log.user());
        const Answer a = img.Ask(plugin, 2, &log);
        EXPECT_EQ(a.size, c.found ? length : 0u) << c.what;
        if (c.found) {
            EXPECT_EQ(a.extension, "mp3");
            EXPECT_EQ(a.kind, kind::kMp3);
        }
    }
}

// Cluster 2 is 512 bytes of 0x11 and the frames begin at cluster 3's first byte. Asking at cluster
// 2 finds nothing, as the walk does not search forward through the 0x11 bytes; asking at cluster 3
// measures all 20 frames, 8340 bytes.
TEST(RecognisersMp3, WalkStartsAtTheClustersFirstByte) {
    // A frame header at the start of the second cluster, inside a file.
    Bytes image(512, 0x11);
    Append(image, Frames(20));
    image.resize(image.size() + 1024, 0);
    RecogniserImage img(image);
    Mp3Plugin plugin(nullptr, 0);
    EXPECT_EQ(img.Ask(plugin, 2).size, 0u);
    EXPECT_EQ(img.Ask(plugin, 3).size, 20u * 417);
}

// --- MP4 ----------------------------------------------------------------------

Bytes Box(const char* type, uint32_t size, size_t payload_bytes = SIZE_MAX) {
    // Big-endian size, four-character type, then 0x33 filler: size - 8 bytes by default, matching
    // the size field, or payload_bytes when given, so the field can claim more or less than is
    // written; Box("mdat", 1, 8) is 16 bytes.
    Bytes b;
    Put32(b, 0, size, true);
    Append(b, std::string(type, 4));
    b.resize(8 + (payload_bytes == SIZE_MAX ? size - 8 : payload_bytes), 0x33);
    return b;
}

// Each case expects the sum of the boxes walked from the start, or 0; free_first is 8 + 3000 + 700
// = 3708 bytes.
TEST(RecognisersMp4, TopLevelBoxesAreWalked) {
    Bytes free_first = Box("free", 8);
    Append(free_first, Box("mdat", 3000));
    Append(free_first, Box("moov", 700));
    const uint64_t free_first_size = free_first.size();

    Bytes ftyp_large_mdat = Box("ftyp", 24);
    Bytes large_mdat = ftyp_large_mdat;
    Bytes big = Box("mdat", 1, 8);  // a 64-bit size follows
    // The eight payload bytes become the 64-bit big-endian size field, zeroed so that only the
    // last byte, set next, carries a value.
    std::fill(big.begin() + 8, big.end(), 0);
    big[8 + 7] = 116;  // the whole box: header of 16 and 100 bytes
    Append(large_mdat, big);
    // The 100 bytes the 116-byte box holds after its 16-byte header; with the 24-byte ftyp the
    // case expects 140.
    large_mdat.resize(large_mdat.size() + 100, 0x44);
    Bytes unknown_first = Box("abcd", 24);
    Append(unknown_first, Box("moov", 100));
    Bytes any_later_type = Box("ftyp", 24);
    Append(any_later_type, Box("moov", 100));
    Append(any_later_type, Box("uuid", 100));
    Append(any_later_type, Box("Zq9 ", 40));
    Bytes stops_at_garbage = Box("ftyp", 24);
    Append(stops_at_garbage, Box("moov", 100));
    // The \x01 byte makes this type unprintable, so the walk stops before it and counts only ftyp
    // and moov, 124 bytes.
    Append(stops_at_garbage, Box("u\x01id", 100));
    Bytes runs_past_the_volume = Box("ftyp", 24);
    // mdat claims 0x7FFFFFF0 bytes with only 16 written, so the expected 24 is the ftyp alone.
    Append(runs_past_the_volume, Box("mdat", 0x7FFFFFF0, 16));
    // Brands name the file; the rest stay mp4.
    auto branded = [](const char* brand) {
        // An 8-byte ftyp header with no payload, the brand at offset 8, padding to 20 bytes, and
        // then the size rewritten to 20 so that the box covers the brand; with a 64-byte mdat each
        // branded file is 84 bytes.
        Bytes b = Box("ftyp", 8, 0);
        Append(b, std::string(brand, 4));
        b.resize(20, 0);
        Put32(b, 0, 20, true);
        Append(b, Box("mdat", 64));
        return b;
    };

    struct Case {
        const char* what;
        Bytes file;
        uint64_t size;
        const char* extension;
    };
    const Case cases[] = {
        {"free box first", free_first, free_first_size, "mp4"},
        {"mdat with a 64-bit size", large_mdat, 24 + 116, "mp4"},
        {"unknown first box", unknown_first, 0, nullptr},
        {"any later type", any_later_type, 24 + 100 + 100 + 40, "mp4"},
        {"stops at a type that is no name", stops_at_garbage, 124, "mp4"},
        {"box larger than the volume", runs_past_the_volume, 24, "mp4"},
        {"Canon", branded("crx "), 84, "cr3"},
        {"QuickTime", branded("qt  "), 84, "mov"},
        {"3GPP", branded("3gp5"), 84, "3gp"},
        {"HEIF", branded("heic"), 84, "heic"},
        {"HEIF image set", branded("mif1"), 84, "heic"},
        {"ISO", branded("isom"), 84, "mp4"},
    };
    for (const Case& c : cases) {
        Bytes image = c.file;
        image.resize(image.size() + 1024, 0);
        RecogniserImage img(image);
        CallbackLog log;
        Mp4Plugin plugin(&CallbackLog::Callback, log.user());
        const Answer a = img.Ask(plugin, 2, &log);
        EXPECT_EQ(a.size, c.size) << c.what;
        if (c.size) {
            EXPECT_EQ(a.extension, c.extension) << c.what;
            // The last callback must carry the same extension as the Answer.
            EXPECT_EQ(log.calls.back().extension, c.extension) << c.what;
        }
    }
}

// --- Matroska -----------------------------------------------------------------

Bytes Ebml(const Bytes& segment_size_bytes, size_t segment_payload) {
    // Four ID bytes, a one-byte size and four payload bytes, then four segment ID bytes, the given
    // size field and segment_payload bytes of 0x42. A found file measures 9 + 4 + the size field's
    // length + the payload.
    Bytes b = {0x1A, 0x45, 0xDF, 0xA3, 0x84, 'a', 'b', 'c', 'd'};  // header of 4 bytes
    Append(b, Bytes{0x18, 0x53, 0x80, 0x67});
    Append(b, segment_size_bytes);
    b.resize(b.size() + segment_payload, 0x42);
    return b;
}

// The one-byte size 0x80 | 100 gives 9 + 4 + 1 + 100 = 114; the eight-byte field ending 07 D0
// holds 2000, giving 2021. A size with every value bit set, a first size byte of zero and a header
// without a segment all give 0.
TEST(RecognisersMatroska, SegmentsOfKnownSizeAreWalked) {
    struct Case {
        const char* what;
        Bytes file;
        uint64_t size;
    };
    const std::vector<Case> cases = {
        {"one-byte size", Ebml({0x80 | 100}, 100), 9 + 4 + 1 + 100},
        {"eight-byte size", Ebml({0x01, 0, 0, 0, 0, 0, 0x07, 0xD0}, 2000), 9 + 4 + 8 + 2000},
        {"size all ones", Ebml({0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 100), 0},
        {"size of zero bytes", Ebml({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 100), 0},
        {"header alone", Bytes{0x1A, 0x45, 0xDF, 0xA3, 0x84, 'a', 'b', 'c', 'd'}, 0},
    };
    for (const Case& c : cases) {
        Bytes image = c.file;
        image.resize(image.size() + 1024, 0);
        RecogniserImage img(image);
        CallbackLog log;
        MatroskaPlugin plugin(&CallbackLog::Callback, log.user());
        const Answer a = img.Ask(plugin, 2, &log);
        EXPECT_EQ(a.size, c.size) << c.what;
        if (c.size) {
            EXPECT_EQ(a.extension, "mkv");
        }
    }
}

// --- MPEG program and transport streams ---------------------------------------

Bytes Pack() {
    Bytes b = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 1, 0x89, 0xC3, 0xF8 | 2, 0xFF, 0xFF};
    return b;  // MPEG-2 pack header with two stuffing bytes
}

Bytes Pes(uint8_t id, uint16_t length) {
    // Prefix 00 00 01, the stream id, a big-endian 16-bit length, then length bytes of 0x5A:
    // Pes(0xE0, 700) is 706 bytes.
    Bytes b = {0, 0, 1, id, uint8_t(length >> 8), uint8_t(length)};
    b.resize(6 + length, 0x5A);
    return b;
}

Bytes Transport(int packets) {
    Bytes b;
    for (int i = 0; i < packets; ++i) {
        // 188-byte packets of 0xFF starting with 0x47; the fourth byte's low four bits count 0 to
        // 15 and wrap.
        Bytes p(188, 0xFF);
        p[0] = 0x47;
        p[1] = 0x01;
        p[3] = uint8_t(0x10 | (i & 15));
        Append(b, p);
    }
    return b;
}

// Packs, packets and the end code are walked; without an end code the stream
// ends after its last whole pack or packet.
TEST(RecognisersMpegStream, ProgramStreamsEndAtTheirLastWholePacket) {
    // Six groups of 16 + 706 + 206 = 928 bytes make no_end 5568, and the end code adds 4. For
    // transport streams ten packets give 0 and eleven give 2068.
    Bytes program;
    for (int i = 0; i < 6; ++i) {
        Append(program, Pack());
        Append(program, Pes(0xE0, 700));
        Append(program, Pes(0xC0, 200));
    }
    Bytes no_end = program;
    Append(program, Bytes{0, 0, 1, 0xB9});
    const uint64_t program_size = program.size();
    Bytes cut_packet = no_end;  // the last packet runs past the volume
    Append(cut_packet, Pack());
    Append(cut_packet, Pes(0xE0, 60000));
    // The PES claims 60000 bytes but only 100 follow its 16-byte pack; the case expects no_end's
    // size, so neither that pack nor the cut packet is counted.
    cut_packet.resize(no_end.size() + 16 + 100);
    Bytes mpeg1;  // 12-byte packs, a system header and a padding packet
    for (int i = 0; i < 3; ++i) {
        Append(mpeg1, Bytes{0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80, 0x1B, 0x91});
        // Only the first pack is followed by this 12-byte system header.
        if (i == 0) Append(mpeg1, Bytes{0, 0, 1, 0xBB, 0, 6, 0x80, 0x1B, 0x91, 4, 0xE1, 0xFF});
        Append(mpeg1, Pes(0xE0, 900));
        Append(mpeg1, Pes(0xBE, 30));
    }
    Bytes garbage_after = mpeg1;
    Append(garbage_after, ToBytes("JFIF and other bytes"));
    // A packet comes before the first pack and there is no end code, so the case expects 0.
    Bytes packet_first = Pes(0xE0, 700);
    Append(packet_first, no_end);

    struct Case {
        const char* what;
        Bytes file;
        uint64_t size;
    };
    const std::vector<Case> cases = {
        {"with end code", program, program_size},
        {"without end code", no_end, no_end.size()},
        {"last packet cut short", cut_packet, no_end.size()},
        {"mpeg-1 packs", mpeg1, mpeg1.size()},
        {"other bytes after the last packet", garbage_after, mpeg1.size()},
        {"no end code and no pack first", packet_first, 0},
        {"end code without pack", Bytes{0, 0, 1, 0xB9}, 0},
        {"ten packets", Transport(10), 0},
        {"eleven packets", Transport(11), 11 * 188},
        {"many packets", Transport(300), 300 * 188},
    };
    for (const Case& c : cases) {
        Bytes image = c.file;
        image.resize(image.size() + 2048, 0);
        RecogniserImage img(image);
        CallbackLog log;
        MpegPsPlugin plugin(&CallbackLog::Callback, log.user());
        const Answer a = img.Ask(plugin, 2, &log);
        EXPECT_EQ(a.size, c.size) << c.what;
        if (c.size) {
            // Transport streams are named by their packets.
            EXPECT_EQ(a.extension, c.file[0] == 0x47 ? "ts" : "mpg") << c.what;
            EXPECT_EQ(a.kind, kind::kMpegVideo);
        }
    }
}

// 27 packets are 5076 bytes from offset 98 * 512 and end inside cluster 109, so silent_until
// reports 110. Clusters 100 through 109, 100 included, then report 0. Padding places the other
// streams at clusters 110 (offset 108 * 512) and 116 (offset 114 * 512), and both are still found.
TEST(RecognisersMpegStream, StaysSilentInsideTheStreamItReported) {
    // Ten clusters of transport packets found at cluster 100, another stream
    // starting right behind it at cluster 110 and a third at cluster 116.
    Bytes image(98 * 512, 0);
    Append(image, Transport(27));  // 5076 bytes: ten clusters, the last one partly
    image.resize(108 * 512, 0);
    Append(image, Transport(11));
    image.resize(114 * 512, 0);
    Append(image, Transport(11));
    image.resize(image.size() + 4096, 0);
    RecogniserImage img(image);
    MpegPsPlugin plugin(nullptr, 0);
    EXPECT_EQ(img.Ask(plugin, 100).size, 27u * 188);
    ASSERT_TRUE(plugin.silent_until().has_value());
    EXPECT_EQ(*plugin.silent_until(), 110u);
    for (uint32_t c = 100; c < 110; ++c) EXPECT_EQ(img.Ask(plugin, c).size, 0u) << c;
    EXPECT_EQ(img.Ask(plugin, 110).size, 11u * 188);
    EXPECT_EQ(img.Ask(plugin, 116).size, 11u * 188);
}

// --- Real files -----------------------------------------------------------------

TEST(RecognisersMediaCorpus, ThirdPartyFilesHaveTheirStructuralSize) {
    // Each entry is a corpus file, the extension one of the five plugins must report, and its
    // size; nullptr and 0 expect no report. The 1228800-byte VOB is 600 packs of 2048 bytes.
    ExpectCorpusSizes<RiffPlugin, Mp3Plugin, Mp4Plugin, MatroskaPlugin, MpegPsPlugin>({
        {"sample.avi", "avi", 1012854},
        {"sample.mp3", "mp3", 64940},
        {"sample.mp4", "mp4", 277741},
        {"sample.mkv", "mkv", 275012},
        {"reference.mkv", "mkv", 1106013},
        {"no_DocType.mkv", "mkv", 1106002},
        // Only the header's size is used, not what is inside it.
        {"really_invalid_EBML_ElementDataSize_in_EBMLHeader.mkv", "mkv", 1106021},
        {"unknown_sized_non_master_element.mkv", "mkv", 1106013},
        {"sample.ts", "ts", 312080},
        {"sample.vob", "mpg", 1228800},  // no program end code: 600 whole packs
        {"sample.mpg", nullptr, 0},  // an elementary stream, not a program stream
    });
}

// A Canon CR3 is an ISO media file whose movie data box has a 64-bit size
// and is followed by more boxes: measured to its last one, named by brand.
TEST(RecognisersMediaCorpus, CanonRawIsMeasuredToItsLastBox) {
    const char* corpus = std::getenv("KOLVEX_CORPUS_DIR");
    // Skipped when KOLVEX_CORPUS_DIR is unset or empty, or when the file cannot be read.
    if (!corpus || !*corpus) GTEST_SKIP() << CorpusSkipReason("raw/Canon-R6-pruned.CR3");
    Bytes image = ReadFileBytes(std::filesystem::path(corpus) / "raw/Canon-R6-pruned.CR3");
    if (image.empty()) GTEST_SKIP() << CorpusSkipReason("raw/Canon-R6-pruned.CR3");
    // A file of any other size fails here rather than in the measurement.
    ASSERT_EQ(image.size(), 492016u);
    image.resize(image.size() + 4096, 0);
    RecogniserImage img(image);
    Mp4Plugin plugin(nullptr, 0);
    const Answer a = img.Ask(plugin, 2);
    EXPECT_EQ(a.size, 492016u);
    EXPECT_EQ(a.extension, "cr3");
}

}  // namespace

}  // namespace kolvex::test
