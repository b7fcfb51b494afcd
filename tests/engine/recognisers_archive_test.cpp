// SPDX-License-Identifier: GPL-3.0-or-later
// ZIP and Office Open XML, 7z, RAR and compound documents.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "platform/partition_table.h"
#include "recognisers/ms_cbf_plugin.h"
#include "recognisers/rar_plugin.h"
#include "recognisers/seven_zip_plugin.h"
#include "recognisers/zip_plugin.h"
#include "recognisers_harness.h"

namespace kolvex::test {
namespace {

// Writes v little-endian at byte offset at, growing the buffer first if it is too short, so
// builders can write fields past the current end; Le32 and Le64 are built from it, low half first,
// so Le32(b, 0, 0x04034B50) gives 50 4B 03 04.
void Le16(Bytes& b, size_t at, uint16_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void Le32(Bytes& b, size_t at, uint32_t v) {
    Le16(b, at, uint16_t(v));
    Le16(b, at + 2, uint16_t(v >> 16));
}
void Le64(Bytes& b, size_t at, uint64_t v) {
    Le32(b, at, uint32_t(v));
    Le32(b, at + 4, uint32_t(v >> 32));
}

// --- ZIP ----------------------------------------------------------------------

struct ZipEntry {
    // With descriptor set, the local header gets flag 0x08, its compressed size is left zero and
    // both sizes follow the content in a 16-byte data descriptor.
    std::string name;
    std::string content;
    bool descriptor = false;
};

// A stored archive; returns its bytes, the end record's comment last.
Bytes BuildZip(const std::vector<ZipEntry>& entries, const std::string& comment = "",
               size_t gap_before_descriptor = 0) {
    // Entries are stored, not compressed, since the method and CRC fields stay zero; each local
    // header carries version 10 at 4, flags at 6, compressed size at 18, uncompressed size at 22
    // and name length at 26.
    Bytes out;
    std::vector<uint32_t> offsets;
    for (const ZipEntry& e : entries) {
        // Taken before the header is written, so the central record's field at 42 points at this
        // local header.
        offsets.push_back(uint32_t(out.size()));
        Bytes h(30);
        Le32(h, 0, 0x04034B50);
        Le16(h, 4, 10);
        Le16(h, 6, e.descriptor ? 0x08 : 0);
        Le32(h, 18, e.descriptor ? 0 : uint32_t(e.content.size()));
        Le32(h, 22, uint32_t(e.content.size()));
        Le16(h, 26, uint16_t(e.name.size()));
        Append(out, h);
        Append(out, e.name);
        Append(out, e.content);
        if (e.descriptor) {
            // The gap of 'x' bytes sits between the content and the descriptor, so a reader must
            // search forward to find the descriptor; the twenty-mebibyte test sets it.
            out.resize(out.size() + gap_before_descriptor, 'x');
            // Signature at 0, CRC at 4 left zero, compressed size at 8 and uncompressed size at
            // 12.
            Bytes d(16);
            Le32(d, 0, 0x08074B50);
            Le32(d, 8, uint32_t(e.content.size()));
            Le32(d, 12, uint32_t(e.content.size()));
            Append(out, d);
        }
    }
    // Start of the central directory, needed twice in the end record: as its offset at 16 and,
    // subtracted from the size before the end record is added, as its length at 12.
    const uint32_t central = uint32_t(out.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        Bytes c(46);
        Le32(c, 0, 0x02014B50);
        Le16(c, 28, uint16_t(entries[i].name.size()));
        Le32(c, 42, offsets[i]);
        Append(out, c);
        Append(out, entries[i].name);
    }
    // End record: entry counts at 8 and 10, central size at 12, central offset at 16 and comment
    // length at 20; the comment follows it, so it is the archive's last bytes.
    Bytes end(22);
    Le32(end, 0, 0x06054B50);
    Le16(end, 8, uint16_t(entries.size()));
    Le16(end, 10, uint16_t(entries.size()));
    Le32(end, 12, uint32_t(out.size() - central));
    Le32(end, 16, central);
    Le16(end, 20, uint16_t(comment.size()));
    Append(out, end);
    Append(out, comment);
    return out;
}

TEST(RecognisersZip, StoredEntriesAreMeasuredToTheEndOfTheComment) {
    // Sizes: 30+5+5 = 40 and 30+5+700 = 735 for the local entries, 2×(46+5) = 102 for the central
    // records, 22 for the end record and 4 for the comment, so zip.size() is 903.
    const Bytes zip = BuildZip({{"a.txt", "hello"}, {"b.txt", std::string(700, 'b')}}, "note");
    Bytes image = zip;
    // Zero padding to 4096 bytes must not be counted: the answer has to stop at the comment's end,
    // not at the cluster or volume end.
    image.resize(4096, 0);
    RecogniserImage img(image);
    CallbackLog log;
    OpenXmlPlugin plugin(&CallbackLog::Callback, log.user());
    const Answer a = img.Ask(plugin, 2, &log);
    EXPECT_EQ(a.size, zip.size());
    EXPECT_EQ(a.extension, "zip");
    EXPECT_EQ(a.kind, kind::kZipRecorded);
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].kind, kind::kZipAnnounced);
    EXPECT_EQ(log.calls[0].extension, "zip");
    EXPECT_EQ(log.calls[0].size, zip.size());
    EXPECT_EQ(log.calls[0].user, log.user());
    EXPECT_EQ(log.calls[0].found_count, 41);
    EXPECT_EQ(log.calls[0].cluster, 2u);
}

TEST(RecognisersZip, OfficePartNamesDecideTheExtension) {
    struct Case {
        std::vector<ZipEntry> entries;
        const char* extension;
    };
    const Case cases[] = {
        {{{"[Content_Types].xml", "<x/>"}, {"word/document.xml", "<w/>"}}, "docx"},
        {{{"xl/workbook.xml", "<x/>"}}, "xlsx"},
        {{{"ppt/presentation.xml", "<p/>"}, {"ppt/slides/slide1.xml", "<s/>"}}, "pptx"},
        {{{"Word/document.xml", "<w/>"}}, "zip"},  // the name is case-sensitive
        {{{"word/document.xm", "<w/>"}}, "zip"},
        // A later part replaces an earlier one.
        {{{"word/document.xml", "<w/>"}, {"xl/workbook.xml", "<x/>"}}, "xlsx"},
    };
    for (const Case& c : cases) {
        // The image is not padded here, so the archive ends exactly at the image's end.
        Bytes zip = BuildZip(c.entries);
        const size_t length = zip.size();
        RecogniserImage img(zip);
        CallbackLog log;
        OpenXmlPlugin plugin(&CallbackLog::Callback, log.user());
        const Answer a = img.Ask(plugin, 2, &log);
        EXPECT_EQ(a.size, length) << c.extension;
        EXPECT_EQ(a.extension, c.extension);
        ASSERT_EQ(log.calls.size(), 1u);
        EXPECT_EQ(log.calls[0].extension, c.extension);
        EXPECT_EQ(log.calls[0].kind, kind::kZipAnnounced);
    }
}

TEST(RecognisersZip, BrokenOrUnsupportedArchivesAreNotFound) {
    Bytes zip64 = BuildZip({{"a", "x"}});
    // A ZIP64 end record in front of the end record.
    Bytes tail(zip64.end() - 22, zip64.end());
    zip64.resize(zip64.size() - 22);
    Bytes record64(56);
    Le32(record64, 0, 0x06064B50);
    Append(zip64, record64);
    Append(zip64, tail);

    // Local entry is 30+1+2000 = 2031 bytes, so cutting the image to 1024 bytes at 235 leaves no
    // central directory or end record.
    Bytes truncated = BuildZip({{"a", std::string(2000, 'a')}});
    Bytes claims_too_much = BuildZip({{"a", "abc"}});
    // Offset 18 of the first local header is its compressed size.
    Le32(claims_too_much, 18, 1u << 30);  // compressed size past the volume
    Bytes central_first = BuildZip({{"a", "x"}});
    // The first local signature is replaced by a central directory signature, so no local header
    // opens the archive.
    Le32(central_first, 0, 0x02014B50);

    for (Bytes* bytes : {&zip64, &truncated, &claims_too_much, &central_first}) {
        Bytes image = *bytes;
        // Only the truncated case is cut; the others are asked at their full length.
        if (bytes == &truncated) image.resize(1024);
        RecogniserImage img(image);
        CallbackLog log;
        OpenXmlPlugin plugin(&CallbackLog::Callback, log.user());
        EXPECT_EQ(img.Ask(plugin, 2, &log).size, 0u);
        // A rejected archive must also not reach the callback.
        EXPECT_TRUE(log.calls.empty());
    }
}

TEST(RecognisersZip, DataDescriptorIsFoundWithinTwentyMebibytesOnly) {
    // 20 × 1024 × 1024 bytes.
    const uint64_t span = 20971520;
    struct Case {
        size_t gap;
        bool found;
    };
    // The search starts after the 30-byte header and needs the descriptor's
    // 16 bytes to end inside the span.
    const Case cases[] = {{0, true}, {1 << 20, true}, {size_t(span) + 4096, false}};
    for (const Case& c : cases) {
        const Bytes zip = BuildZip({{"big", "payload", true}}, "", c.gap);
        RecogniserImage img(zip);
        CallbackLog log;
        OpenXmlPlugin plugin(&CallbackLog::Callback, log.user());
        EXPECT_EQ(img.Ask(plugin, 2, &log).size, c.found ? zip.size() : 0u) << c.gap;
    }
}

// --- 7z -----------------------------------------------------------------------

Bytes Build7z(uint64_t next_offset, uint64_t next_size) {
    // Six signature bytes, then version 0.4; offset 8 (the start-header CRC) stays zero, the
    // next-header offset is at 12 and its size at 20, in a 32-byte signature header.
    Bytes b = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C, 0, 4};
    b.resize(32);
    Le64(b, 12, next_offset);
    Le64(b, 20, next_size);
    return b;
}

TEST(RecognisersSevenZip, SizeIsSignatureHeaderPlusNextHeaderEnd) {
    struct Case {
        uint64_t offset, size;
        uint64_t expected;
    };
    // Expected size is 32 + offset + size, e.g. 32 + 100 + 50 = 182; {4000, 200} would end at
    // 4232, past the 2048-byte image; ~0 + 2 wraps round; 1<<63 is negative as a signed number.
    const Case cases[] = {
        {100, 50, 182},
        {0, 0, 32},
        {4000, 200, 0},                 // ends past the volume's last cluster
        {~uint64_t(0), 2, 0},           // the sum wraps
        {uint64_t(1) << 63, 1, 0},      // not a positive skip
    };
    for (const Case& c : cases) {
        Bytes image = Build7z(c.offset, c.size);
        image.resize(2048);
        RecogniserImage img(image);
        CallbackLog log;
        SevenZipPlugin plugin(&CallbackLog::Callback, log.user());
        const Answer a = img.Ask(plugin, 2, &log);
        EXPECT_EQ(a.size, c.expected) << c.offset;
        if (c.expected) {
            EXPECT_EQ(a.extension, "7z");
            ASSERT_EQ(log.calls.size(), 1u);
            EXPECT_EQ(log.calls[0].kind, kind::kSevenZip);
        }
    }
}

// --- RAR ----------------------------------------------------------------------

Bytes RarBlock(uint8_t type, uint16_t flags, uint16_t header_size, uint32_t added = 0,
               size_t payload = 0) {
    // Block header of the pre-RAR 5 format: CRC at 0 left zero, type at 2, flags at 3, header size
    // at 5 and, with flag 0x8000, a 32-bit added data size at 7; the header is padded to
    // header_size with 0x20, then payload bytes of 0x55 follow.
    Bytes b(7);
    b[2] = type;
    Le16(b, 3, flags);
    Le16(b, 5, header_size);
    if (flags & 0x8000) Le32(b, 7, added);
    b.resize(std::max<size_t>(b.size(), header_size), 0x20);
    b.resize(b.size() + payload, 0x55);
    return b;
}

// RAR 1.5–4 marker; the RAR 5 marker at 338 differs in its seventh byte and has an eighth.
Bytes RarMarker() { return {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00}; }

TEST(RecognisersRar, BlocksAreWalkedToTheEndOfTheArchive) {
    // Sizes: 7 marker + 13 main + (40 header + 300 data) + 7 end = 367 bytes.
    Bytes with_end = RarMarker();
    Append(with_end, RarBlock(0x73, 0, 13));
    Append(with_end, RarBlock(0x74, 0x8000, 40, 300, 300));
    Append(with_end, RarBlock(0x7B, 0, 7));
    const size_t with_end_size = with_end.size();

    // 7 + 13 + (40 + 10) = 70 bytes, with no end block.
    Bytes without_end = RarMarker();
    Append(without_end, RarBlock(0x73, 0, 13));
    Append(without_end, RarBlock(0x74, 0x8000, 40, 10, 10));
    const size_t without_end_size = without_end.size();

    Bytes no_file = RarMarker();
    Append(no_file, RarBlock(0x73, 0, 13));
    Append(no_file, RarBlock(0x7B, 0, 7));

    Bytes zero_header = RarMarker();
    Append(zero_header, RarBlock(0x73, 0, 13));
    // A file block whose header size field is then zeroed.
    Bytes stuck = RarBlock(0x74, 0, 7);
    Le16(stuck, 5, 0);
    Append(zero_header, stuck);

    // A RAR 5 marker in front of an old-style block must not be taken for the old format.
    Bytes rar5 = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};
    Append(rar5, RarBlock(0x74, 0, 40));

    struct Case {
        Bytes* bytes;
        uint64_t expected;
    };
    const Case cases[] = {
        {&with_end, with_end_size},        // ends with the end-of-archive block
        {&without_end, without_end_size},  // ends where the blocks end
        {&no_file, 0},
        {&zero_header, 0},
        {&rar5, 0},
    };
    for (const Case& c : cases) {
        Bytes image = *c.bytes;
        image.resize(4096, 0);
        RecogniserImage img(image);
        CallbackLog log;
        RarPlugin plugin(&CallbackLog::Callback, log.user());
        const Answer a = img.Ask(plugin, 2, &log);
        // Prints the case's index in the array.
        EXPECT_EQ(a.size, c.expected) << &c - cases;
        if (c.expected) {
            EXPECT_EQ(a.extension, "rar");
        }
    }
}

// A RAR 5 header: its CRC-32, its size and the fields it counts, given
// here as bytes that already hold the type and flags.
Bytes Rar5Header(const Bytes& fields, size_t data = 0) {
    // The size is one byte, which holds only while fields stay under 128 bytes; the CRC-32 covers
    // that size byte and the fields and is stored little-endian in front of them, with data bytes
    // of 0x55 after the header.
    const Bytes size = {uint8_t(fields.size())};
    Bytes counted = size;
    Append(counted, fields);
    Bytes b(4);
    Le32(b, 0, Crc32(counted.data(), counted.size()));
    Append(b, counted);
    b.resize(b.size() + data, 0x55);
    return b;
}

TEST(RecognisersRar, Rar5HeadersAreWalkedToTheEndOfArchiveHeader) {
    const Bytes marker = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};
    const Bytes main = Rar5Header({1, 0, 0});
    // A file header with a data area of 300 bytes: type 2, flags 2, size 300.
    const Bytes file = Rar5Header({2, 2, 0xAC, 0x02, 0, 0x20, 0x20, 0x20}, 300);
    const Bytes end = Rar5Header({5, 0, 0});
    Bytes archive = marker;
    for (const Bytes* h : {&main, &file, &end}) Append(archive, *h);
    const size_t archive_size = archive.size();

    Bytes bad_crc = archive;
    // Marker 8 + main header 8 + 6 is offset 22, the file header's flags byte (CRC 16–19, size 20,
    // type 21), so 2 becomes 3 and the stored CRC no longer matches.
    bad_crc[marker.size() + main.size() + 6] ^= 1;
    Bytes without_end(archive.begin(), archive.end() - ptrdiff_t(end.size()));
    Bytes encrypted = marker;
    // Type 4 header followed by 64 bytes of 0xA7.
    Append(encrypted, Rar5Header({4, 0, 0, 0, 15}));
    Append(encrypted, Bytes(64, 0xA7));
    Bytes file_first = marker;
    for (const Bytes* h : {&file, &end}) Append(file_first, *h);

    struct Case {
        const char* what;
        Bytes bytes;
        uint64_t expected;
    };
    const Case cases[] = {
        {"whole archive, junk behind", archive, archive_size},
        {"a header whose CRC fails", bad_crc, 0},
        {"no end-of-archive header", without_end, 0},
        {"encrypted headers", encrypted, 0},
        {"no main header first", file_first, 0},
    };
    for (const Case& c : cases) {
        Bytes image = c.bytes;
        // Padding of 0xE5 rather than zeros puts junk behind the archive, which must not be
        // counted.
        image.resize(4096, 0xE5);
        RecogniserImage img(image);
        CallbackLog log;
        RarPlugin plugin(&CallbackLog::Callback, log.user());
        const Answer a = img.Ask(plugin, 2, &log);
        EXPECT_EQ(a.size, c.expected) << c.what;
        if (c.expected) {
            EXPECT_EQ(a.extension, "rar") << c.what;
        }
    }
}

// --- Compound documents -------------------------------------------------------

struct CbfEntry {
    // start is the stream's first sector and size its byte length, written at 0x74 and 0x78 of the
    // directory entry.
    std::u16string name;
    uint32_t start = 0;
    uint32_t size = 0;
};

// UTF-16LE with a two-byte zero terminator, which the directory's name length at 477 counts.
Bytes Utf16Name(const std::u16string& name) {
    Bytes b;
    for (char16_t c : name) {
        b.push_back(uint8_t(c));
        b.push_back(uint8_t(c >> 8));
    }
    b.push_back(0);
    b.push_back(0);
    return b;
}

// Header, one FAT sector (sector 0), one directory sector (sector 1), then
// `stream_sectors` sectors of `stream` from sector 2 on.
Bytes BuildCbf(uint16_t major, const std::vector<CbfEntry>& entries, const Bytes& stream = {},
               uint32_t fat_sectors = 1) {
    // Major version 4 uses 4096-byte sectors (shift 12), any other 512-byte sectors (shift 9); the
    // stream takes a whole number of sectors, rounding up.
    const uint32_t s = major == 4 ? 4096 : 512;
    const uint32_t stream_sectors = uint32_t((stream.size() + s - 1) / s);
    Bytes b(s, 0);
    const uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(b.data(), sig, 8);
    // Minor version 0x3E, byte order 0xFFFE, mini sector shift 6, FAT sector count, first
    // directory sector 1, mini stream cutoff 4096, and end of chain for the mini FAT and the extra
    // DIFAT.
    Le16(b, 0x18, 0x3E);
    Le16(b, 0x1A, major);
    Le16(b, 0x1C, 0xFFFE);
    Le16(b, 0x1E, major == 4 ? 12 : 9);
    Le16(b, 0x20, 6);
    Le32(b, 0x2C, fat_sectors);
    Le32(b, 0x30, 1);
    Le32(b, 0x38, 4096);
    Le32(b, 0x3C, 0xFFFFFFFE);
    Le32(b, 0x44, 0xFFFFFFFE);
    // All 109 header DIFAT slots are marked free, then the first points at sector 0, the only FAT
    // sector laid out whatever fat_sectors claims.
    for (uint32_t i = 0; i < 109; ++i) Le32(b, 0x4C + 4 * i, 0xFFFFFFFF);
    Le32(b, 0x4C, 0);
    b.resize(s, 0);
    // FAT
    Bytes fat(s, 0xFF);
    // Sector 0 is marked as a FAT sector, sector 1 (directory) ends its chain, and the stream runs
    // 2→3→… ending in end of chain; a 4096-byte stream at 512-byte sectors fills sectors 2–9, for
    // 11 sectors in all.
    Le32(fat, 0, 0xFFFFFFFD);
    Le32(fat, 4, 0xFFFFFFFE);
    for (uint32_t i = 0; i < stream_sectors; ++i)
        Le32(fat, 4 * (2 + i), i + 1 == stream_sectors ? 0xFFFFFFFE : 3 + i);
    Append(b, fat);
    // Directory
    Bytes dir(s, 0);
    // Entries are 128 bytes, as many as fit one sector; entry 0 gets type 5 (root), the others
    // type 2 (stream).
    for (size_t i = 0; i < entries.size() && (i + 1) * 128 <= s; ++i) {
        const Bytes name = Utf16Name(entries[i].name);
        std::copy(name.begin(), name.end(), dir.begin() + ptrdiff_t(i * 128));
        Le16(dir, i * 128 + 64, uint16_t(name.size()));
        dir[i * 128 + 66] = i == 0 ? 5 : 2;
        Le32(dir, i * 128 + 0x74, entries[i].start);
        Le32(dir, i * 128 + 0x78, entries[i].size);
    }
    Append(b, dir);
    Bytes body = stream;
    body.resize(size_t(stream_sectors) * s, 0);
    Append(b, body);
    return b;
}

// A summary-information property set whose application name is `app`,
// padded to `length` bytes.
Bytes SummaryInformation(const std::string& app, size_t length) {
    // Property set header: byte order 0xFFFE at 0, one section at 24, section offset 48 at 44; the
    // format ID stays zero.
    Bytes b(48, 0);
    Le16(b, 0, 0xFFFE);
    Le32(b, 24, 1);
    Le32(b, 44, 48);  // the first section
    // Section: byte size at 0, one property at 4, property 0x12 (application name) at offset 16,
    // where a type 0x1E string follows with its length counting the terminating zero.
    Bytes section(8 + 8 + 8, 0);
    Le32(section, 4, 1);
    Le32(section, 8, 0x12);
    Le32(section, 12, 16);
    Le32(section, 16, 0x1E);
    Le32(section, 20, uint32_t(app.size() + 1));
    Append(section, app);
    section.push_back(0);
    Le32(section, 0, uint32_t(section.size()));
    Append(b, section);
    b.resize(length, 0);
    return b;
}

TEST(RecognisersCompoundDocument, DirectoryNamesAndApplicationNameDecide) {
    // The stream name begins with the character 5, as the summary information stream's name does.
    const std::u16string summary = std::u16string(1, char16_t(5)) + u"SummaryInformation";
    const Bytes excel = SummaryInformation("Microsoft Excel", 4096);
    const Bytes word = SummaryInformation("Microsoft Office Word", 4096);
    const Bytes other = SummaryInformation("LibreOffice", 4096);
    struct Case {
        Bytes document;
        const char* extension;  // null: not found
        uint64_t size;
    };
    const std::vector<Case> cases = {
        {BuildCbf(3, {{u"Root Entry"}, {u"WordDocument"}}), "doc", 3 * 512},
        {BuildCbf(3, {{u"Root Entry"}, {u"Workbook"}}), "xls", 3 * 512},
        {BuildCbf(3, {{u"Root Entry"}, {u"Pictures"}}), "ppt", 3 * 512},
        {BuildCbf(3, {{u"Root Entry"}, {summary, 2, 4096}}, excel), "xls", 11 * 512},
        {BuildCbf(3, {{u"Root Entry"}, {summary, 2, 4096}}, word), "doc", 11 * 512},
        {BuildCbf(3, {{u"Root Entry"}, {summary, 2, 4096}}, other), nullptr, 0},
        {BuildCbf(3, {{u"Root Entry"}, {u"Other"}}), nullptr, 0},
        {BuildCbf(4, {{u"Root Entry"}, {u"WordDocument"}}), "doc", 3 * 4096},
        {BuildCbf(6, {{u"Root Entry"}, {u"WordDocument"}}), nullptr, 0},
        // A FAT of 2^30 sectors cannot lie inside the volume.
        {BuildCbf(3, {{u"Root Entry"}, {u"WordDocument"}}, {}, 1u << 30), nullptr, 0},
    };
    for (const Case& c : cases) {
        Bytes image = c.document;
        // At least 16384 bytes, so every document lies inside a larger volume.
        image.resize(std::max<size_t>(image.size(), 16384), 0);
        RecogniserImage img(image);
        CallbackLog log;
        MsCbfPlugin plugin(&CallbackLog::Callback, log.user());
        const auto start = std::chrono::steady_clock::now();
        const Answer a = img.Ask(plugin, 2, &log);
        // A huge FAT sector count must be turned down quickly rather than walked.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(a.size, c.size) << (&c - cases.data());
        if (c.extension) {
            EXPECT_EQ(a.extension, c.extension);
            ASSERT_EQ(log.calls.size(), 1u);
            EXPECT_EQ(log.calls[0].kind, kind::kCompoundDocument);
        }
    }
}

// --- Real files -----------------------------------------------------------------

TEST(RecognisersArchiveCorpus, ThirdPartyFilesHaveTheirStructuralSize) {
    // Real files, each with the extension and structural size expected from these three
    // recognisers.
    ExpectCorpusSizes<RarPlugin, SevenZipPlugin, MsCbfPlugin>({
        {"rar3-subdirs.rar", "rar", 606},
        {"rar3-solid.rar", "rar", 221},
        {"seektest.rar", "rar", 2253},
        {"rar15-comment.rar", "rar", 210},
        {"rar5-subdirs.rar", "rar", 542},
        {"test_1.7z", "7z", 657},
        {"copy.7z", "7z", 239},
        {"crc_corrupted.7z", "7z", 805},
        {"empty.7z", "7z", 32},
        {"textract-standardized_text.doc", "doc", 24576},
        {"textract-standardized_text.xls", "xls", 24064},
        {"FlashPix.ppt", "ppt", 9728},
    });
}

}  // namespace
}  // namespace kolvex::test
