// SPDX-License-Identifier: GPL-3.0-or-later
// ASF, FLV and AMR as the table's measurers see them: where each file ends,
// and what the content names it, on files built from the formats' layouts.
#include <gtest/gtest.h>

#include "recognisers/format_registry.h"
#include "recognisers/marker_formats.h"
#include "recognisers/zip_plugin.h"
#include "recognisers_harness.h"

namespace kolvex::test {
namespace {

// Appends the n low bytes of v, least significant first; PutBe writes them most significant first,
// so PutBe(b, 300, 3) appends 00 01 2C.
void PutLe(Bytes& b, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void PutBe(Bytes& b, uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}

// Finds the registry entry by extension and builds its recogniser with no callback; a missing
// entry fails the test and returns null, which Check's ASSERT_TRUE stops at.
std::unique_ptr<Plugin> TableRecogniser(const char* extension) {
    const FormatEntry* entry = FormatOfExtension(extension);
    EXPECT_NE(entry, nullptr) << extension;
    return entry ? MakeRecogniser(*entry, nullptr, 0) : nullptr;
}

struct Case {
    const char* what;
    Bytes file;
    uint64_t size;
    const char* extension;
};

// Each file at cluster 2, then the given bytes up to the volume's end.
void Check(const char* recogniser, const std::vector<Case>& cases, uint8_t after = 0) {
    // Each case gets a fresh image and a fresh recogniser, so nothing carries over from one case
    // to the next; the file starts at cluster 2, the image's first byte.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes image = c.file;
        image.resize(image.size() + 2048, after);
        RecogniserImage img(image);
        auto plugin = TableRecogniser(recogniser);
        ASSERT_TRUE(plugin);
        const Answer a = img.Ask(*plugin, 2);
        EXPECT_EQ(a.size, c.size);
        if (c.size != 0) {
            EXPECT_EQ(a.extension, c.extension);
        }
    }
}

// --- ASF -----------------------------------------------------------------------

const Bytes kHeaderGuid = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                           0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const Bytes kFilePropertiesGuid = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                   0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const Bytes kStreamGuid = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                           0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const Bytes kAudioGuid = {0x40, 0x9E, 0x69, 0xF8, 0x4D, 0x5B, 0xCF, 0x11,
                          0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
const Bytes kVideoGuid = {0xC0, 0xEF, 0x19, 0xBC, 0x4D, 0x5B, 0xCF, 0x11,
                          0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
const Bytes kDataGuid = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                         0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const Bytes kSimpleIndexGuid = {0x90, 0x08, 0x00, 0x33, 0xB1, 0xE5, 0xCF, 0x11,
                                0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB};

// The defaults describe a whole file: no stream children, three packets, the data size written, a
// 40-byte index and an exact file size; Asf({}) is then 416 bytes.
struct AsfLayout {
    std::vector<const Bytes*> streams = {};
    uint32_t packets = 3;
    bool data_size_written = true;
    uint64_t index = 40;  // bytes of a simple index object after the data; 0: none
    int64_t file_size_error = 0;  // added to the file properties' size
    // Selects the flags value written into the file properties: 1 when set, 2 otherwise.
    bool broadcast = false;
    uint64_t header_slack = 0;  // header bytes no child fills
};

// Length of every data packet; it is also written twice into the file properties.
constexpr uint32_t kPacket = 64;

// Writes a header object (30 bytes of its own, a 104-byte properties child and a 50-byte child per
// stream, padded to header_size), a data object of a 50-byte header and its packets, then an
// optional index. Defaults give 134 + (50 + 3 * 64) + 40 = 416.
Bytes Asf(const AsfLayout& l) {
    Bytes children;
    std::vector<Bytes> streams;
    for (const Bytes* type : l.streams) {
        Bytes s = kStreamGuid;
        // Each stream child is 50 bytes: a 24-byte object header, the 16-byte type GUID and the 10
        // zero bytes the resize adds.
        PutLe(s, 24 + 16 + 10, 8);
        Append(s, *type);
        s.resize(24 + 16 + 10, 0);
        streams.push_back(s);
    }
    const uint64_t header_size = 30 + 104 + 50 * streams.size() + l.header_slack;
    const uint64_t data_size = 50 + uint64_t(l.packets) * kPacket;
    Bytes properties = kFilePropertiesGuid;
    PutLe(properties, 104, 8);
    properties.resize(40, 0x11);  // file id
    // The three objects' sizes plus file_size_error, passed through int64_t so that a negative
    // error subtracts.
    PutLe(properties, uint64_t(int64_t(header_size + data_size + l.index) + l.file_size_error), 8);
    PutLe(properties, 0, 8);          // creation date
    PutLe(properties, l.packets, 8);  // data packets
    // From offset 88, the flags, the two packet sizes and one more 4-byte value bring the child to
    // its stated 104 bytes.
    properties.resize(88, 0);
    PutLe(properties, l.broadcast ? 1 : 2, 4);
    PutLe(properties, kPacket, 4);
    PutLe(properties, kPacket, 4);
    PutLe(properties, 100000, 4);
    Bytes b = kHeaderGuid;
    PutLe(b, header_size, 8);
    PutLe(b, 1 + streams.size(), 4);
    Append(b, Bytes{0x01, 0x02});
    Append(b, properties);
    for (const Bytes& s : streams) Append(b, s);
    // Zero padding up to header_size; with header_slack these bytes lie outside every child.
    b.resize(header_size, 0);
    Append(b, kDataGuid);
    // Written as 0 when data_size_written is clear, which leaves the packet count as the only
    // measure of the data.
    PutLe(b, l.data_size_written ? data_size : 0, 8);
    // 16 filler bytes, then the 8-byte packet count and two more bytes complete the 50-byte data
    // header.
    b.resize(b.size() + 16, 0x22);
    PutLe(b, l.packets, 8);
    Append(b, Bytes{0x01, 0x01});
    for (uint32_t i = 0; i < l.packets; ++i) {
        Bytes p = {0x82, 0x00, 0x00, 0x11, 0x5D};
        p.resize(kPacket, uint8_t(i));
        Append(b, p);
    }
    if (l.index) {
        Append(b, kSimpleIndexGuid);
        PutLe(b, l.index, 8);
        // The 24-byte object header is counted in index, so index must be at least 24.
        b.resize(b.size() + l.index - 24, 0x33);
    }
    return b;
}

// Each stream child adds 50 bytes, so audio alone is 466 bytes and audio with video is 516. A file
// size 40 short lands on the data object's end, 376, and is used. A size 7 past lands on no
// object's end, so the walked 416 stands.
TEST(RecognisersAsf, ObjectsAreWalkedAndStreamsNameTheFile) {
    const uint64_t whole = Asf({}).size();
    const uint64_t without_index = whole - 40;
    // With no data size and no index, the data's end comes from 3 packets of 64 bytes, giving 376.
    AsfLayout streamed{.data_size_written = false, .index = 0, .broadcast = true};
    AsfLayout truncated{};
    Bytes cut = Asf(truncated);
    // Offset 155 is byte 5 of the data object's little-endian size, which starts at 134 + 16 =
    // 150; setting it adds 2^40.
    cut[30 + 104 + 16 + 5] = 0x01;  // a data size far past the volume
    Check("asf", {
        {"audio only", Asf({.streams = {&kAudioGuid}}), whole + 50, "wma"},
        {"video and audio", Asf({.streams = {&kAudioGuid, &kVideoGuid}}), whole + 100, "wmv"},
        {"no stream described", Asf({}), whole, "asf"},
        // The written file size ends the file before an index-like object.
        {"file size before the index", Asf({.file_size_error = -40}), without_index, "asf"},
        // A size that falls on no object's end is not trusted over the walk.
        {"stale file size", Asf({.file_size_error = 7}), whole, "asf"},
        {"packets counted where the size is unset", Asf(streamed), without_index, "asf"},
        {"header children short of the header", Asf({.header_slack = 24}), 0, nullptr},
        {"data past the volume's end", cut, 0, nullptr},
    });
}

// --- FLV -----------------------------------------------------------------------

Bytes FlvTag(uint8_t type, uint32_t data, int32_t trailer_error = 0) {
    Bytes b = {type};
    PutBe(b, data, 3);
    PutBe(b, 0, 4);  // time stamp
    PutBe(b, 0, 3);  // stream id
    b.resize(b.size() + data, 0x44);
    PutBe(b, uint32_t(int32_t(11 + data) + trailer_error), 4);
    return b;
}

// Five signature bytes, the header length (9 matches the bytes written so far) and a zero trailing
// size: 13 bytes before the first tag.
Bytes Flv(std::initializer_list<Bytes> tags, uint32_t header_length = 9) {
    Bytes b = ToBytes("FLV\x01\x05");
    PutBe(b, header_length, 4);
    PutBe(b, 0, 4);
    for (const Bytes& t : tags) Append(b, t);
    return b;
}

// The tags are 315, 55 and 715 bytes, so all three make 13 + 1085 = 1098. A last tag with a
// disagreeing trailer or an unknown type is dropped, leaving 383; a header length of 10, or no tag
// at all, gives 0.
TEST(RecognisersFlv, TagsAreWalkedToTheLastConsistentOne) {
    const Bytes meta = FlvTag(18, 300), audio = FlvTag(8, 40), video = FlvTag(9, 700);
    const uint64_t three = 13 + meta.size() + audio.size() + video.size();
    Check("flv", {
        {"three tags", Flv({meta, audio, video}), three, "flv"},
        {"trailing size that disagrees", Flv({meta, audio, FlvTag(9, 700, 1)}),
         three - video.size(), "flv"},
        {"unknown tag type", Flv({meta, audio, FlvTag(7, 10)}), three - video.size(), "flv"},
        {"longer header", Flv({meta, audio}, 10), 0, nullptr},
        {"no tag", Flv({}), 0, nullptr},
    });
}

// --- AMR -----------------------------------------------------------------------

// Frames of the given header bytes, each as long as its frame type says.
Bytes Amr(bool wide, std::initializer_list<std::pair<uint8_t, int>> runs) {
    static constexpr uint8_t kNarrow[16] = {13, 14, 16, 18, 20, 21, 27, 32, 6, 0, 0, 0, 0, 0, 0, 1};
    static constexpr uint8_t kWide[16] = {18, 24, 33, 37, 41, 47, 51, 59, 61, 6, 0, 0, 0, 0, 1, 1};
    const uint8_t* sizes = wide ? kWide : kNarrow;
    Bytes b = ToBytes(wide ? "#!AMR-WB\n" : "#!AMR\n");
    for (auto [header, count] : runs) {
        const uint8_t length = sizes[(header >> 3) & 15];
        for (int i = 0; i < count; ++i) {
            b.push_back(header);
            b.resize(b.size() + (length ? length - 1 : 5), 0xA5);
        }
    }
    return b;
}

TEST(RecognisersAmr, FramesAreWalkedByTheirType) {
    // Header bytes are type << 3 | 4, so nb122 is 60. Setting bit 0, clearing bit 2 or using
    // narrow-band type 11 ends the walk after the two good frames: 6 + 2 * 32 = 70.
    const uint8_t nb122 = 7 << 3 | 4, nb475 = 0 << 3 | 4, no_data = 15 << 3 | 4;
    const uint8_t wb1265 = 2 << 3 | 4, wb_sid = 9 << 3 | 4;
    // The magic is 6 bytes for narrow band and 9 for wide band; the two no-data frames add 2, one
    // byte each.
    Check("amr", {
        {"narrow band, modes changing", Amr(false, {{nb122, 5}, {nb475, 3}, {no_data, 2}}),
         6 + 5 * 32 + 3 * 13 + 2, "amr"},
        {"wide band", Amr(true, {{wb1265, 4}, {wb_sid, 1}}), 9 + 4 * 33 + 6, "amr"},
        {"padding bits set", Amr(false, {{nb122, 2}, {nb122 | 1, 1}}), 6 + 2 * 32, "amr"},
        {"no quality bit", Amr(false, {{nb122, 2}, {nb122 & ~4, 1}}), 6 + 2 * 32, "amr"},
        {"a narrow band type not stored", Amr(false, {{nb122, 2}, {11 << 3 | 4, 1}}), 6 + 2 * 32,
         "amr"},
        {"no frame", Amr(true, {}), 0, nullptr},
    });
    // A last frame cut by the volume's end is no frame: 31 whole frames fit
    // before it.
    Bytes image = ToBytes("#!AMR\n");
    // Appends 32-byte frames until the image holds two clusters, then the resize trims the partial
    // frame at its end; the whole frames end at 6 + 31 * 32 = 998, and the next one would run past
    // the image.
    while (image.size() < 2 * RecogniserImage::kClusterSize) {
        image.push_back(nb122);
        image.resize(image.size() + 31, 0xA5);
    }
    image.resize(2 * RecogniserImage::kClusterSize);
    RecogniserImage img(image);
    auto plugin = TableRecogniser("amr");
    EXPECT_EQ(img.Ask(*plugin, 2).size, 6 + 31 * 32u);
}

// --- Content names ---------------------------------------------------------------

Bytes Stored(const std::string& name, const std::string& data, uint16_t method) {
    // A 30-byte local header (signature, version 10, zero flags, the method, zero time and date, a
    // fixed CRC, both sizes as data.size(), the name length and no extra field), then the name and
    // the data exactly as given, whatever the method.
    Bytes b = {0x50, 0x4B, 0x03, 0x04, 10, 0, 0, 0};
    PutLe(b, method, 2);
    PutLe(b, 0, 4);            // time, date
    PutLe(b, 0x12345678, 4);   // crc, unchecked
    PutLe(b, data.size(), 4);
    PutLe(b, data.size(), 4);
    PutLe(b, name.size(), 2);
    PutLe(b, 0, 2);
    Append(b, name);
    Append(b, data);
    return b;
}

Bytes Zip(const std::vector<std::pair<std::string, uint16_t>>& entries) {
    Bytes b, central;
    for (const auto& [content, method] : entries) {
        // Content starting with application/ is stored under the name mimetype; any other content
        // is its own entry's name.
        const std::string name = content.starts_with("application/") ? "mimetype" : content;
        const uint32_t offset = uint32_t(b.size());
        Append(b, Stored(name, content, method));
        // The central entry: signature, version 20, version 10, zero flags, then the same method,
        // CRC and sizes as the local header.
        Bytes c = {0x50, 0x4B, 0x01, 0x02, 20, 0, 10, 0, 0, 0};
        PutLe(c, method, 2);
        PutLe(c, 0, 4);
        PutLe(c, 0x12345678, 4);
        PutLe(c, content.size(), 4);
        PutLe(c, content.size(), 4);
        PutLe(c, name.size(), 2);
        // Extra and comment lengths, disk number and attributes, all zero, followed by the local
        // header's recorded offset.
        c.resize(c.size() + 12, 0);
        PutLe(c, offset, 4);
        Append(c, name);
        Append(central, c);
    }
    const uint32_t at = uint32_t(b.size());
    Append(b, central);
    // End record: signature, zero disk numbers, the entry count twice, the directory's size and
    // offset, and no comment.
    Append(b, Bytes{0x50, 0x4B, 0x05, 0x06, 0, 0, 0, 0});
    PutLe(b, entries.size(), 2);
    PutLe(b, entries.size(), 2);
    PutLe(b, central.size(), 4);
    PutLe(b, at, 4);
    PutLe(b, 0, 2);
    return b;
}

// OpenDocument and EPUB are told by a first entry "mimetype", stored; SVG by
// the root element of XML, which may come without its declaration. Anything else keeps the container's name.
TEST(RecognisersContentNames, FirstEntryAndRootElementDecide) {
    const std::string odt = "application/vnd.oasis.opendocument.text";
    const struct {
        const char* what;
        Bytes file;
        const char* extension;
    } zips[] = {
        {"stored first", Zip({{odt, 0}, {"content.xml", 0}}), "odt"},
        {"epub", Zip({{"application/epub+zip", 0}, {"OEBPS/a.xhtml", 0}}), "epub"},
        {"compressed", Zip({{odt, 8}, {"content.xml", 0}}), "zip"},
        {"not first", Zip({{"content.xml", 0}, {odt, 0}}), "zip"},
        {"unknown type", Zip({{"application/vnd.oasis.opendocument.textx", 0}}), "zip"},
    };
    for (const auto& z : zips) {
        SCOPED_TRACE(z.what);
        Bytes image = z.file;
        image.resize(image.size() + 1024, 0);
        RecogniserImage img(image);
        OpenXmlPlugin plugin(nullptr, 0);
        const Answer a = img.Ask(plugin, 2);
        EXPECT_EQ(a.size, z.file.size());
        EXPECT_EQ(a.extension, z.extension);
    }
    const struct {
        const char* what;
        std::string text;
        const char* extension;
    } documents[] = {
        {"svg root", "<?xml version=\"1.0\"?>\n<!-- <x> -->\n<svg\nwidth=\"4\"><g/></svg>\n", "svg"},
        {"svg nested", "<?xml version=\"1.0\"?>\n<doc><svg/></doc>\n", "xml"},
        {"longer name", "<?xml version=\"1.0\"?>\n<svgfont a=\"1\"></svgfont>\n", "xml"},
        {"prefix of a name", "<?xml version=\"1.0\"?>\n<sv/>\n", "xml"},
        {"no declaration", "<svg xmlns=\"http://www.w3.org/2000/svg\"><g><title>a</title></g></svg>\n",
         "svg"},
    };
    for (const auto& d : documents) {
        SCOPED_TRACE(d.what);
        Bytes image = ToBytes(d.text);
        // Zeros fill the rest of a 4096-byte image, and the size must end at the text's last byte.
        image.resize(4096, 0);
        RecogniserImage img(image);
        BeginEngPlugin plugin(nullptr, 0);
        const Answer a = img.Ask(plugin, 2);
        EXPECT_EQ(a.size, d.text.size());
        EXPECT_EQ(a.extension, d.extension);
    }
}

}  // namespace
}  // namespace kolvex::test
