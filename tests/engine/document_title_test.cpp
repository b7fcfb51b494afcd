// SPDX-License-Identifier: GPL-3.0-or-later
// Titles carried inside songs and documents: the ID3 frame layouts and text
// encodings, a PDF's information dictionary found through its trailer (not
// an outline's /Title), XMP as the fallback, Office core properties; and
// what a hostile tag is reduced to (bounded, valid UTF-8).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exif/document_title.h"

namespace kolvex {
namespace {

using Bytes = std::string;

// Tests the title and author parsers on hand-built bytes: ID3v2 and ID3v1 tags in songs, PDF
// information dictionaries and XMP, Office core properties, and ReadDocumentTitle reading a whole
// file through a MemoryStream. Small helpers build ID3 frame and tag headers and the little-endian
// fields of ZIP records. Each table row is parsed into a fresh DocumentTitle and its title and
// author are compared with the row's, labelled so a failure names its row.
ByteView View(const Bytes& b) { return {reinterpret_cast<const uint8_t*>(b.data()), b.size()}; }

// Seven bits per byte with the top bit clear, high byte first; for example 300 becomes 00 00 02
// 2C, since 300 >> 7 is 2 and 300 & 0x7F is 0x2C.
Bytes SyncSafe(uint32_t n) {
    return {char(n >> 21 & 0x7F), char(n >> 14 & 0x7F), char(n >> 7 & 0x7F), char(n & 0x7F)};
}
// Plain big-endian size, as a v2.3 frame header holds it.
Bytes Be32(uint32_t n) { return {char(n >> 24), char(n >> 16), char(n >> 8), char(n)}; }

// A v2.3 or v2.4 frame (v2.4 sizes are sync-safe).
Bytes Frame(int major, const char* id, const Bytes& payload) {
    // Ten-byte header: four-letter id, four-byte size of the payload alone, two zero flag bytes.
    return Bytes(id, 4) + (major == 4 ? SyncSafe(uint32_t(payload.size())) : Be32(uint32_t(payload.size()))) +
           Bytes(2, '\0') + payload;
}
Bytes Tag(int major, const Bytes& frames, uint8_t flags = 0) {
    // The tag header: version byte and a zero revision, the flags (0x80 marks unsynchronisation),
    // and the sync-safe size of the frames after it.
    return Bytes("ID3") + char(major) + '\0' + char(flags) + SyncSafe(uint32_t(frames.size())) + frames;
}

TEST(DocumentTitle, Id3) {
    // Encoding byte 1, then the FF FE byte order mark, so the characters that follow are
    // little-endian UTF-16; the expected title is the same text in UTF-8.
    const Bytes utf16le_title = Bytes("\x01\xFF\xFE", 3) + Bytes("T\0\xED\0t\0", 6);  // "Tít"
    // 300 x's then one two-byte character; the cap is 255 bytes, so the title must end after the
    // x's rather than split the character.
    const Bytes long_title = "\x03" + std::string(300, 'x') + "\xC3\xA9";
    // v2.2 frames have a three-letter id and a three-byte size and no flag bytes; each payload
    // starts with encoding byte 0.
    Bytes v22 = "TT2" + Bytes("\0\0\x05", 3) + Bytes("\0Name", 5) + "TP1" + Bytes("\0\0\x04", 3) + Bytes("\0Who", 4);
    const struct {
        const char* label;
        Bytes tag;
        std::string title, author;
    } cases[] = {
        {"v2.3 UTF-16 with BOM", Tag(3, Frame(3, "TIT2", utf16le_title) + Frame(3, "TPE1", Bytes("\0Band", 5))),
         "T\xC3\xADt", "Band"},
        {"v2.4 UTF-8, two values", Tag(4, Frame(4, "TPE1", Bytes("\x03" "A\0B", 4)) + Frame(4, "TIT2", Bytes("\x03Song"))),
         "Song", "A"},
        {"v2.2 three-letter frames", Tag(2, v22), "Name", "Who"},
        {"unsynchronised", Tag(3, Frame(3, "TIT2", Bytes("\x00\xFF\x00X", 4)), 0x80), "\xC3\xBFX", ""},
        {"overlong, cut at a character", Tag(4, Frame(4, "TIT2", long_title)), std::string(255, 'x'), ""},
        {"broken UTF-8", Tag(4, Frame(4, "TIT2", Bytes("\x03" "a\xC0\xAF" "b"))), "a\xEF\xBF\xBD\xEF\xBF\xBD" "b", ""},
        {"frame longer than the tag", Tag(3, Bytes("TIT2") + Be32(0xFFFFFFF0) + Bytes(2, '\0') + Bytes("\0Cut", 4)), "Cut", ""},
        {"no tag", Bytes("\xFF\xFB\x90\x00", 4) + Bytes(60, '\0'), "", ""},
    };
    // In the unsynchronised row the FF 00 pair drops its 00, leaving Latin-1 FF; in the
    // oversized-frame row only the bytes the tag holds are read.
    for (const auto& c : cases) {
        DocumentTitle got;
        ParseId3v2(View(c.tag), got);
        EXPECT_EQ(got.title, c.title) << c.label;
        EXPECT_EQ(got.author, c.author) << c.label;
    }
    // A 128-byte v1 tag: "TAG", a 30-byte title, a 30-byte artist padded with spaces, and 65 bytes
    // of the rest; the Latin-1 E9 must come back as UTF-8.
    Bytes v1 = "TAG" + Bytes("Caf\xE9", 4) + Bytes(26, '\0') + Bytes("Band", 4) + Bytes(26, ' ') + Bytes(65, '\0');
    DocumentTitle old;
    EXPECT_TRUE(ParseId3v1(View(v1), old));
    EXPECT_EQ(old.title, "Caf\xC3\xA9");
    EXPECT_EQ(old.author, "Band");
}

TEST(DocumentTitle, Pdf) {
    // An outline entry with its own /Title, put ahead of every row's information dictionary, so
    // taking the first /Title seen would give the wrong answer.
    const Bytes outline = "%PDF-1.4\n3 0 obj\n<< /Title (Chapter 1) /Parent 2 0 R >>\nendobj\n";
    const struct {
        const char* label;
        Bytes pdf;
        std::string title, author;
    } cases[] = {
        {"indirect, hex UTF-16",
         outline + "7 0 obj\n<< /Producer (x) /Title <FEFF004B00F6006C006E> /Author (Me) >>\nendobj\n"
                   "trailer\n<< /Root 1 0 R /Info 7 0 R >>\n%%EOF\n",
         "K\xC3\xB6ln", "Me"},
        {"escapes and nested parentheses",
         "%PDF-1.4\n12 0 obj<</Title(A \\(b\\) (c) \\101\\\nB)>>endobj\ntrailer<</Info 12 0 R>>", "A (b) (c) AB", ""},
        {"the last revision counts",
         "%PDF-1.4\n4 0 obj<</Title(Old)>>endobj\n4 0 obj<</Title(New)>>endobj\ntrailer<</Info 4 0 R>>", "New", ""},
        {"a title in a nested dictionary is not the document's",
         "%PDF-1.4\n5 0 obj<</X<</Title(Inner)>>/Author(Me)>>endobj\ntrailer<</Info 5 0 R>>", "", "Me"},
        {"an outline's title alone names nothing", outline + "trailer<</Root 1 0 R>>", "", ""},
        {"XMP when there is no information dictionary",
         outline + "<x:xmpmeta><dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Tom &amp; Jerry</rdf:li></rdf:Alt>"
                   "</dc:title><dc:creator><rdf:Seq><rdf:li>Hanna</rdf:li></rdf:Seq></dc:creator></x:xmpmeta>",
         "Tom & Jerry", "Hanna"},
        {"a reference never written", "%PDF-1.4\ntrailer<</Info 99999999999999999999 0 R>>", "", ""},
    };
    // In the escapes row, \101 is an octal escape and a backslash before a newline joins the
    // lines, giving "AB".
    for (const auto& c : cases) {
        DocumentTitle got;
        // Both views are the whole file here.
        ParsePdfTitle(View(c.pdf), View(c.pdf), got);
        EXPECT_EQ(got.title, c.title) << c.label;
        EXPECT_EQ(got.author, c.author) << c.label;
    }
}

TEST(DocumentTitle, OfficeCoreProperties) {
    const struct {
        const char* label;
        std::string xml, title;
    } cases[] = {
        {"entities", "<cp:coreProperties><dc:title>Caf&#xE9; &lt;1&gt; &#9786;</dc:title></cp:coreProperties>",
         "Caf\xC3\xA9 <1> \xE2\x98\xBA"},
        {"empty element", "<cp:coreProperties><dc:title/><dc:creator>x</dc:creator></cp:coreProperties>", ""},
        {"a longer element name is another element", "<dc:titleX>No</dc:titleX>", ""},
        {"unterminated", "<dc:title>Never closed", ""},
    };
    for (const auto& c : cases) {
        DocumentTitle got;
        ParseCoreProperties(c.xml, got);
        EXPECT_EQ(got.title, c.title) << c.label;
    }
    // A package whose directory points outside itself is read no further.
    Bytes eocd = Bytes("PK\x05\x06", 4) + Bytes(8, '\0') + Bytes("\x10\0\0\0", 4) + Bytes("\xF0\xFF\xFF\x7F", 4) + Bytes(2, '\0');
    DocumentTitle got;
    // The directory's offset lies far past the 22 bytes given, and the reader callback always
    // fails, so no title can be found.
    EXPECT_FALSE(ParseOfficeTitle(View(eocd), 0, [](uint64_t, uint32_t, std::string&) { return false; }, got));
}

// Little-endian writers for the ZIP header fields below.
Bytes Le16(uint32_t n) { return {char(n), char(n >> 8)}; }
Bytes Le32(uint32_t n) { return Le16(n) + Le16(n >> 16); }

// Large files are read at both ends through a stream, going back to the
// start where a package's member lies before its directory.
TEST(DocumentTitle, ReadsTheEndsOfLargeFiles) {
    auto read = [](const Bytes& file, const char* extension) {
        MemoryStream stream;
        stream.bytes().assign(file.begin(), file.end());
        return ReadDocumentTitle(stream, file.size(), extension);
    };
    // Three MiB of spaces keep the information dictionary far from the start, where only the
    // outline's title lies.
    const Bytes pdf = "%PDF-1.4\n1 0 obj<</Title(Outline)>>endobj\n" + Bytes(3 << 20, ' ') +
                      "9 0 obj<</Title(At the end)>>endobj\ntrailer<</Info 9 0 R>>\n%%EOF\n";
    EXPECT_EQ(read(pdf, "PDF").title, "At the end");

    // The v1 tag is the last 128 bytes after a MiB of audio: "TAG", a 30-byte title, then 95 zero
    // bytes.
    const Bytes song = Bytes("\xFF\xFB\x90\x00", 4) + Bytes(1 << 20, 'U') + "TAG" + Bytes("Late", 4) +
                       Bytes(26, '\0') + Bytes(95, '\0');
    EXPECT_EQ(read(song, "mp3").title, "Late");

    const Bytes name = "docProps/core.xml";
    const Bytes xml = "<dc:title>Stored first</dc:title>";
    // Local header of a stored member (method 0) whose sizes equal the XML's length, with no extra
    // field.
    const Bytes local = Le32(0x04034b50) + Bytes(4, '\0') + Le16(0) + Bytes(8, '\0') + Le32(uint32_t(xml.size())) +
                        Le32(uint32_t(xml.size())) + Le16(uint32_t(name.size())) + Le16(0) + name + xml;
    // 200 KiB between the member and its directory, so the member lies outside the file's end
    // region and must be fetched from the start.
    const Bytes padding(200 << 10, 'p');
    // Central entry whose local header offset is 0, pointing back to the member at the file's
    // first byte.
    const Bytes central = Le32(0x02014b50) + Bytes(6, '\0') + Le16(0) + Bytes(8, '\0') + Le32(uint32_t(xml.size())) +
                          Le32(uint32_t(xml.size())) + Le16(uint32_t(name.size())) + Bytes(12, '\0') + Le32(0) + name;
    // One entry; the directory starts right after the local header and padding.
    const Bytes end = Le32(0x06054b50) + Bytes(6, '\0') + Le16(1) + Le32(uint32_t(central.size())) +
                      Le32(uint32_t(local.size() + padding.size())) + Le16(0);
    EXPECT_EQ(read(local + padding + central + end, "docx").title, "Stored first");
}

}  // namespace
}  // namespace kolvex
