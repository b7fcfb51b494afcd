// SPDX-License-Identifier: GPL-3.0-or-later
// EXIF extraction: the JPEG marker walk, the TIFF directory parse and the
// field rules, on hand-built segments in both byte orders and on real camera
// files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "exif/exif.h"
#include "io/stream.h"
#include "corpus_skip.h"

namespace kolvex {
namespace {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------- builders

enum Format : uint16_t {
    // Values are the TIFF field-type codes each entry carries in its format field; 6 is absent
    // from this list, and 13 is past it, which the "format 13" case uses to build an entry that
    // must be rejected.
    kByte = 1,
    kAscii = 2,
    kShort = 3,
    kLong = 4,
    kRational = 5,
    kUndefined = 7,
    kSShort = 8,
    kSLong = 9,
    kSRational = 10,
    kFloat = 11,
    kDouble = 12,
};

// One IFD entry; its data is kept little-endian in units of unit bytes and
// turned round when the TIFF is big-endian.
struct Entry {
    uint16_t tag;
    uint16_t format;
    uint32_t count;
    // Value bytes in little-endian order; a rational holds two four-byte halves, numerator first.
    Bytes data;
    // Width of one byte-order unit: Ordered reverses each run of this many bytes for a big-endian
    // TIFF, so a Rational's numerator and denominator are each turned round on their own, not
    // swapped with each other.
    size_t unit;
};

// Appends the low width bytes of v, least significant first; v = 0x1234 with width 2 gives 34 12.
void PutLe(Bytes& out, uint64_t v, size_t width) {
    for (size_t i = 0; i < width; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Two bytes fit the four-byte value field, so Add writes a Short inline, zero-padded.
Entry Short(uint16_t tag, uint16_t v) {
    Entry e{tag, kShort, 1, {}, 2};
    PutLe(e.data, v, 2);
    return e;
}
Entry Long(uint16_t tag, uint32_t v) {
    Entry e{tag, kLong, 1, {}, 4};
    PutLe(e.data, v, 4);
    return e;
}
// Count is one component although the value is eight bytes, so Add always places a Rational out of
// line and stores its offset.
Entry Rational(uint16_t tag, uint32_t numerator, uint32_t denominator) {
    Entry e{tag, kRational, 1, {}, 4};
    PutLe(e.data, numerator, 4);
    PutLe(e.data, denominator, 4);
    return e;
}
// Negative parts keep their two's-complement bits through the cast; -5 is written as FB FF FF FF.
Entry SRational(uint16_t tag, int32_t numerator, int32_t denominator) {
    Entry e{tag, kSRational, 1, {}, 4};
    PutLe(e.data, uint32_t(numerator), 4);
    PutLe(e.data, uint32_t(denominator), 4);
    return e;
}
// The float's bit pattern is copied as a 32-bit integer, so it goes through the same byte-order
// swap as a Long.
Entry Float(uint16_t tag, float v) {
    Entry e{tag, kFloat, 1, {}, 4};
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    PutLe(e.data, bits, 4);
    return e;
}
// Eight bytes in one unit: out of line, and reversed whole in a big-endian TIFF.
Entry Double(uint16_t tag, double v) {
    Entry e{tag, kDouble, 1, {}, 8};
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    PutLe(e.data, bits, 8);
    return e;
}
// Text with its terminating zero, as cameras write it.
Entry Ascii(uint16_t tag, const std::string& text) {
    // Count includes the terminating zero; "AB" gives count 3 and three bytes, which still fit
    // inline.
    Entry e{tag, kAscii, uint32_t(text.size() + 1), Bytes(text.begin(), text.end()), 1};
    e.data.push_back(0);
    return e;
}
// No terminator is added and the unit is one byte, so the bytes are never reordered.
Entry Undefined(uint16_t tag, const std::string& bytes) {
    return Entry{tag, kUndefined, uint32_t(bytes.size()), Bytes(bytes.begin(), bytes.end()), 1};
}

// A TIFF block: header, then IFDs each followed by their out-of-line data.
class Tiff {
public:
    // Writes the byte-order mark, magic 42 and a first-IFD offset of 8, so the first Add lands
    // right after the header; all offsets count from the TIFF start, not from the Exif mark.
    explicit Tiff(bool big_endian) : big_(big_endian) {
        bytes_ = big_ ? Bytes{'M', 'M'} : Bytes{'I', 'I'};
        Put(42, 2);
        Put(8, 4);
    }

    // Appends an IFD and returns its offset.
    uint32_t Add(const std::vector<Entry>& entries, uint32_t next = 0) {
        // The IFD begins wherever the buffer ends now, after any earlier IFDs and their data.
        const auto ifd = uint32_t(bytes_.size());
        Put(entries.size(), 2);
        // Out-of-line data starts after the count (2), twelve bytes per entry and the four-byte
        // next link; two entries at offset 8 give 8 + 2 + 24 + 4 = 38.
        uint32_t data_at = ifd + 2 + 12 * uint32_t(entries.size()) + 4;
        Bytes tail;
        for (const Entry& e : entries) {
            Put(e.tag, 2);
            Put(e.format, 2);
            Put(e.count, 4);
            const Bytes data = Ordered(e);
            // Values of four bytes or fewer go left-aligned in the entry's value field, padded
            // with zeros to four.
            if (data.size() <= 4) {
                bytes_.insert(bytes_.end(), data.begin(), data.end());
                bytes_.insert(bytes_.end(), 4 - data.size(), 0);
            } else {
                // Each larger value gets the next free offset in the tail, so they follow in entry
                // order with no padding between them.
                Put(data_at + tail.size(), 4);
                tail.insert(tail.end(), data.begin(), data.end());
            }
        }
        // The next link is written before the tail, so the tail directly follows the IFD, as
        // data_at assumed.
        Put(next, 4);
        bytes_.insert(bytes_.end(), tail.begin(), tail.end());
        return ifd;
    }
    // Appends raw bytes unchanged and returns their offset, used to place the thumbnail where
    // IFD1's tags can point.
    uint32_t AddBlob(const Bytes& blob) {
        const auto at = uint32_t(bytes_.size());
        bytes_.insert(bytes_.end(), blob.begin(), blob.end());
        return at;
    }

    // Where the value field of entry index of the IFD at ifd lies, and its link.
    static uint32_t ValueAt(uint32_t ifd, uint32_t index) { return ifd + 2 + 12 * index + 8; }
    // Reads the entry count back in the TIFF's own order; the link then follows the count and the
    // entries, so an IFD at 8 with two entries has its link at 34.
    uint32_t LinkAt(uint32_t ifd) const {
        const uint32_t count = big_ ? bytes_[ifd] << 8 | bytes_[ifd + 1]
                                    : bytes_[ifd] | bytes_[ifd + 1] << 8;
        return ifd + 2 + 12 * count;
    }
    // Overwrites four bytes in place in the TIFF's byte order; at + 4 must already lie within the
    // buffer, so offsets are patched only after the data they point to is added.
    void Set32(uint32_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes_[at + i] = uint8_t(big_ ? v >> (24 - 8 * i) : v >> (8 * i));
    }
    void Set16(uint32_t at, uint16_t v) {
        bytes_[at] = uint8_t(big_ ? v >> 8 : v);
        bytes_[at + 1] = uint8_t(big_ ? v : v >> 8);
    }

    // Mutable access lets a case cut the buffer short with resize.
    Bytes& bytes() { return bytes_; }
    // The APP1 payload: the Exif mark, then the TIFF block.
    Bytes Payload() const {
        // The six-byte "Exif\0\0" mark precedes the TIFF, so TIFF offset 8 sits at payload index
        // 14.
        Bytes p = {'E', 'x', 'i', 'f', 0, 0};
        p.insert(p.end(), bytes_.begin(), bytes_.end());
        return p;
    }

private:
    // Big-endian writes the most significant of the width bytes first.
    void Put(uint64_t v, size_t width) {
        for (size_t i = 0; i < width; ++i)
            bytes_.push_back(uint8_t(big_ ? v >> (8 * (width - 1 - i)) : v >> (8 * i)));
    }
    // Reverses each whole unit of the copy; with a little-endian TIFF the data is used as built.
    Bytes Ordered(const Entry& e) const {
        Bytes data = e.data;
        if (big_)
            for (size_t i = 0; i + e.unit <= data.size(); i += e.unit)
                std::reverse(data.begin() + i, data.begin() + i + e.unit);
        return data;
    }

    bool big_;
    Bytes bytes_;
};

// The length field is big-endian and counts itself plus the payload but not the marker; the
// 14-byte JFIF payload gives length 16, written 00 10.
Bytes Segment(uint8_t marker, const Bytes& payload) {
    const size_t length = payload.size() + 2;
    Bytes s = {0xFF, marker, uint8_t(length >> 8), uint8_t(length)};
    s.insert(s.end(), payload.begin(), payload.end());
    return s;
}

// Starts with the start-of-image marker and appends nothing at the end, so a file without a frame
// or scan makes the walk run out of data.
Bytes Jpeg(const std::vector<Bytes>& segments) {
    Bytes file = {0xFF, 0xD8};
    for (const Bytes& s : segments) file.insert(file.end(), s.begin(), s.end());
    return file;
}

// A baseline frame header: precision 8, height, width, components.
Bytes FrameHeader(uint8_t marker, uint16_t height, uint16_t width, uint8_t components) {
    // Payload is precision, height and width big-endian, the component count, then three bytes per
    // component (id, sampling 0x11, table 0); three components give 6 + 9 = 15 bytes.
    Bytes p = {8, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8), uint8_t(width),
               components};
    for (uint8_t c = 1; c <= components; ++c) p.insert(p.end(), {c, 0x11, 0});
    return Segment(marker, p);
}

// A 14-byte JFIF APP0 payload: the identifier with its zero, then version and density fields.
const Bytes kJfif = {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};

// The block's thumbnail pointer dies with the extractor, so the bytes are
// copied out as a caller does. Fields of the packed block go into the test
// macros as +field, a copy: the macros bind references, which a misaligned
// member cannot carry.
struct Result {
    bool ok;
    ExifInfo info;
    Bytes thumbnail;
};

// Copies the thumbnail out and clears the pointer, so a Result outlives the extractor without
// holding a pointer into it.
void KeepThumbnail(Result& r, const Bytes& input) {
    // Without a thumbnail there is nothing to copy and the block is left as the extractor filled
    // it.
    if (r.info.thumbnail_size == 0) return;
    const uint8_t* t = r.info.thumbnail;
    ASSERT_NE(t, nullptr);
    // The extractor's own copy, not a pointer into the caller's bytes.
    EXPECT_TRUE(t + r.info.thumbnail_size <= input.data() || t >= input.data() + input.size());
    r.thumbnail.assign(t, t + r.info.thumbnail_size);
    r.info.thumbnail = nullptr;
}

// Runs the full marker walk over a whole file held in a memory stream.
Result ExtractFrom(const Bytes& file) {
    MemoryStream stream;
    stream.bytes() = file;
    Result r{};
    ExifExtractor extractor(&r.info);
    r.ok = extractor.Extract(stream);
    // Called while extractor is still alive, since the thumbnail pointer is valid only until it is
    // destroyed.
    KeepThumbnail(r, stream.bytes());
    return r;
}

Result ParseTiff(const Tiff& tiff) {
    const Bytes payload = tiff.Payload();
    Result r{};
    ExifExtractor extractor(&r.info);
    // The length passed is the payload size plus two, the value a segment's length field would
    // hold, counting its own two bytes.
    r.ok = extractor.ParseExif(payload.data(), uint32_t(payload.size() + 2));
    KeepThumbnail(r, payload);
    return r;
}

const char* OrderName(bool big_endian) { return big_endian ? "MM" : "II"; }

// ---------------------------------------------------------------- camera file

class ExifByteOrder : public ::testing::TestWithParam<bool> {};

TEST_P(ExifByteOrder, CameraSegmentGivesEveryFieldAndThumbnailCopy) {
    const bool big = GetParam();
    Tiff tiff(big);
    // Seven entries; the Exif IFD pointer 0x8769 is entry index 6, filled in below once that IFD's
    // offset is known.
    const uint32_t ifd0 = tiff.Add({
        Ascii(0x010F, "Canon"),
        Ascii(0x0110, "Canon EOS 40D"),
        Short(0x0112, 6),
        Rational(0x011A, 180, 1),
        Rational(0x011B, 240, 2),
        Short(0x0128, 2),
        Long(0x8769, 0),  // patched below
    });
    // The Exif sub-IFD is appended after IFD0's data, so its offset exists only now.
    const uint32_t exif_ifd = tiff.Add({
        Rational(0x829A, 1, 350),
        Rational(0x829D, 40, 10),
        Short(0x8822, 2),
        Short(0x8827, 100),
        Undefined(0x9000, "0221"),
        Ascii(0x9003, "2001:06:09 15:17:32"),
        Rational(0x9102, 5, 1),
        SRational(0x9203, -5, 2),
        Float(0x9204, -0.75f),
        Double(0x9206, 2.5),
        Short(0x9207, 5),
        Short(0x9208, 1),
        Short(0x9209, 0x19),
        Rational(0x920A, 346, 32),
        Long(0xA002, 3000),
        Short(0xA003, 2000),
        Rational(0xA20E, 1000, 1),
        Rational(0xA20F, 800, 1),
        Short(0xA210, 2),
    });
    // A few bytes shaped as a JPEG, starting FF D8 and ending FF D9.
    const Bytes thumb = {0xFF, 0xD8, 0xFF, 0xDB, 1, 2, 3, 4, 5, 0xFF, 0xD9};
    // Entries 1 and 2 are the thumbnail offset and length tags, zero until patched below.
    const uint32_t ifd1 = tiff.Add({Short(0x0103, 6), Long(0x0201, 0), Long(0x0202, 0)});
    const uint32_t thumb_at = tiff.AddBlob(thumb);
    tiff.Set32(Tiff::ValueAt(ifd0, 6), exif_ifd);
    // Linking IFD0's next field to IFD1 makes IFD1 the directory whose tags name the thumbnail.
    tiff.Set32(tiff.LinkAt(ifd0), ifd1);
    tiff.Set32(Tiff::ValueAt(ifd1, 1), thumb_at);
    tiff.Set32(Tiff::ValueAt(ifd1, 2), uint32_t(thumb.size()));

    // A frame header after the EXIF segment is never reached.
    const Result r =
        ExtractFrom(Jpeg({Segment(0xE1, tiff.Payload()), FrameHeader(0xC0, 480, 640, 3)}));

    ASSERT_TRUE(r.ok) << OrderName(big);
    const ExifInfo& e = r.info;
    EXPECT_EQ(+e.exif_present, 1);
    EXPECT_STREQ(e.make, "Canon");
    EXPECT_STREQ(e.model, "Canon EOS 40D");
    EXPECT_STREQ(e.datetime, "2001:06:09 15:17:32");
    EXPECT_STREQ(e.version, "0221");
    EXPECT_EQ(+e.height, 0);
    EXPECT_EQ(+e.width, 0);
    EXPECT_EQ(+e.is_color, 0);
    EXPECT_EQ(+e.orientation, 6);
    EXPECT_FLOAT_EQ(+e.x_resolution, 180.0f);
    // 240/2 gives 120.
    EXPECT_FLOAT_EQ(+e.y_resolution, 120.0f);
    // Unit code 2 yields a factor of 1.0, as code 1 does in the rules below.
    EXPECT_FLOAT_EQ(+e.resolution_unit, 1.0f);
    EXPECT_FLOAT_EQ(+e.exposure_time, float(1.0 / 350));
    EXPECT_FLOAT_EQ(+e.f_number, 4.0f);
    EXPECT_EQ(+e.exposure_program, 2);
    EXPECT_EQ(+e.iso_speed, 100);
    // The rational 5/1 is stored as the whole number 5.
    EXPECT_EQ(+e.compressed_bits_per_pixel, 5);
    // The signed rational -5/2 gives -2.5.
    EXPECT_FLOAT_EQ(+e.brightness, -2.5f);
    EXPECT_FLOAT_EQ(+e.exposure_bias, -0.75f);
    EXPECT_FLOAT_EQ(+e.subject_distance, 2.5f);
    EXPECT_EQ(+e.metering_mode, 5);
    EXPECT_EQ(+e.light_source, 1);
    // 0x19 has its low bit set, so the flash counts as fired.
    EXPECT_EQ(+e.flash_fired, 1);
    // 346/32 = 10.8125.
    EXPECT_FLOAT_EQ(+e.focal_length, 10.8125f);
    EXPECT_FLOAT_EQ(+e.focal_plane_x_res, 1000.0f);
    EXPECT_FLOAT_EQ(+e.focal_plane_y_res, 800.0f);
    // Focal-plane unit code 2 also yields 1.0; the sensor width below is then 3000 (the larger of
    // 3000 and 2000) × 1.0 / 1000 = 3.0.
    EXPECT_FLOAT_EQ(+e.focal_plane_units, 1.0f);
    // Largest pixel dimension x unit factor / focal-plane X resolution.
    EXPECT_FLOAT_EQ(+e.ccd_width, 3.0f);

    // The length tag gives eleven bytes, and the copy matches them byte for byte.
    EXPECT_EQ(+e.thumbnail_size, thumb.size());
    EXPECT_EQ(r.thumbnail, thumb);
}

// Runs the camera test once per byte order, naming each run "II" or "MM".
INSTANTIATE_TEST_SUITE_P(Exif, ExifByteOrder, ::testing::Bool(),
                         [](const auto& info) { return std::string(OrderName(info.param)); });

// ---------------------------------------------------------------- tag rules

struct NumberCase {
    const char* name;
    std::vector<Entry> entries;
    // Reads the field under test as a double, so one comparison covers integer and float fields.
    std::function<double(const ExifInfo&)> field;
    double expected;
};

TEST(ExifTags, NumberRules) {
    const auto exposure = [](const ExifInfo& e) { return double(e.exposure_time); };
    const auto f_number = [](const ExifInfo& e) { return double(e.f_number); };
    const auto iso = [](const ExifInfo& e) { return double(e.iso_speed); };
    const auto orientation = [](const ExifInfo& e) { return double(e.orientation); };
    const auto flash = [](const ExifInfo& e) { return double(e.flash_fired); };
    const auto unit = [](const ExifInfo& e) { return double(e.resolution_unit); };
    const auto plane_unit = [](const ExifInfo& e) { return double(e.focal_plane_units); };
    const auto distance = [](const ExifInfo& e) { return double(e.subject_distance); };
    const auto sensor = [](const ExifInfo& e) { return double(e.ccd_width); };

    // Expected values trace the rules: shutter speed 8 gives 2^-8 = 1/256; aperture 4 gives f/4
    // and max aperture 6 gives f/8, as the square root of two raised to the value; ISO below 50 is
    // multiplied by 200, so 2 gives 400 and 49 gives 9800; orientations outside 1 to 8 become 0; a
    // zero divisor gives 0.
    const std::vector<NumberCase> cases = {
        {"shutter speed without exposure time", {SRational(0x9201, 8, 1)}, exposure, 1.0 / 256},
        {"exposure time wins over shutter speed",
         {Rational(0x829A, 1, 100), SRational(0x9201, 8, 1)}, exposure, 0.01},
        {"aperture without f-number", {Rational(0x9202, 4, 1)}, f_number, 4.0},
        {"max aperture without f-number", {Rational(0x9205, 6, 1)}, f_number, 8.0},
        {"f-number wins over aperture", {Rational(0x829D, 28, 10), Rational(0x9202, 4, 1)},
         f_number, 2.8},
        {"ISO below 50 is scaled", {Short(0x8827, 2)}, iso, 400},
        {"ISO 49", {Short(0x8827, 49)}, iso, 9800},
        {"ISO 50 stays", {Short(0x8827, 50)}, iso, 50},
        {"orientation 8", {Short(0x0112, 8)}, orientation, 8},
        {"orientation 9", {Short(0x0112, 9)}, orientation, 0},
        {"orientation 0", {Short(0x0112, 0)}, orientation, 0},
        {"flash not fired", {Short(0x9209, 0x18)}, flash, 0},
        {"flash fired", {Short(0x9209, 0x01)}, flash, 1},
        {"unit cm", {Short(0x0128, 3)}, unit, double(0.3937007784843445f)},
        {"unit mm", {Short(0x0128, 4)}, unit, double(0.03937007859349251f)},
        {"unit um", {Short(0x0128, 5)}, unit, double(3.937007932108827e-05f)},
        {"unit none", {Short(0x0128, 1)}, unit, 1.0},
        {"unknown unit leaves the field", {Short(0x0128, 7)}, unit, 0.0},
        {"focal-plane unit cm", {Short(0xA210, 3)}, plane_unit, double(0.3937007784843445f)},
        {"zero divisor", {Rational(0x9206, 5, 0)}, distance, 0.0},
        // EXIF writes 0xFFFFFFFF/1 for a distance of infinity.
        {"unsigned rational", {Rational(0x9206, 0xFFFFFFFFu, 1)}, distance, 4294967295.0},
        {"sensor width in cm",
         {Short(0xA002, 640), Long(0xA003, 2272), Rational(0xA20E, 2272, 1), Short(0xA210, 3)},
         sensor, double(2272.0f * 0.3937007784843445f / 2272.0f)},
        {"no sensor width without focal-plane resolution", {Short(0xA002, 640)}, sensor, 0.0},
    };
    // Every case runs in both byte orders.
    for (const bool big : {false, true}) {
        for (const NumberCase& c : cases) {
            // A fresh TIFF per case holds one IFD, at offset 8.
            Tiff tiff(big);
            tiff.Add(c.entries);
            const Result r = ParseTiff(tiff);
            EXPECT_TRUE(r.ok) << c.name << ' ' << OrderName(big);
            // Tolerance is a millionth of the expected value, so an expected zero must match
            // exactly.
            EXPECT_NEAR(c.field(r.info), c.expected, std::abs(c.expected) * 1e-6)
                << c.name << ' ' << OrderName(big);
        }
    }
}

struct TextCase {
    const char* name;
    Entry entry;
    std::function<std::string(const ExifInfo&)> field;
    std::string expected;
};

TEST(ExifTags, TextRules) {
    const auto make = [](const ExifInfo& e) { return std::string(e.make); };
    const auto model = [](const ExifInfo& e) { return std::string(e.model); };
    const auto date = [](const ExifInfo& e) { return std::string(e.datetime); };
    const auto comment = [](const ExifInfo& e) { return std::string(e.comment); };
    // "ASCII" and three zeros make the eight-byte character-code prefix of a user comment.
    const std::string z3(3, '\0');

    // Trailing spaces are trimmed from comments; in "text late" the comment text ends at the zero
    // after the two spaces, leaving nothing once trimmed.
    const std::vector<TextCase> cases = {
        {"make cut to 31", Ascii(0x010F, std::string(40, 'M')), make, std::string(31, 'M')},
        {"model cut to 39", Ascii(0x0110, std::string(50, 'm')), model, std::string(39, 'm')},
        {"date cut to 19", Ascii(0x9003, "2001:06:09 15:17:32 extra"), date,
         "2001:06:09 15:17:32"},
        {"short text held in the entry", Ascii(0x010F, "AB"), make, "AB"},
        {"ASCII user comment", Undefined(0x9286, "ASCII" + z3 + "Holiday   "), comment, "Holiday"},
        {"ASCII user comment of spaces", Undefined(0x9286, "ASCII" + z3 + "      "), comment, ""},
        {"ASCII user comment, text late", Undefined(0x9286, "ASCII" + z3 + "  " + z3 + "x"),
         comment, ""},
        {"plain user comment", Undefined(0x9286, "Tea time  "), comment, "Tea time"},
        {"user comment cut to 199", Undefined(0x9286, std::string(300, 'c')), comment,
         std::string(199, 'c')},
    };
    // Both byte orders; Ascii and Undefined data have one-byte units, so only the IFD fields
    // differ.
    for (const bool big : {false, true}) {
        for (const TextCase& c : cases) {
            Tiff tiff(big);
            tiff.Add({c.entry});
            const Result r = ParseTiff(tiff);
            EXPECT_TRUE(r.ok) << c.name;
            EXPECT_EQ(c.field(r.info), c.expected) << c.name << ' ' << OrderName(big);
        }
    }
}

// IFD0 holds only the thumbnail offset tag 0x0201, and IFD1 supplies none of the thumbnail tags,
// so no thumbnail is taken while IFD1's make replaces IFD0's.
TEST(ExifTags, LaterDirectoryOverwritesEarlierAndThumbnailNeedsBothTags) {
    Tiff tiff(false);
    const uint32_t ifd0 = tiff.Add({Ascii(0x010F, "First"), Long(0x0201, 8)});
    const uint32_t ifd1 = tiff.Add({Ascii(0x010F, "Second")});
    // Links IFD0 to IFD1, so IFD1 is parsed second.
    tiff.Set32(tiff.LinkAt(ifd0), ifd1);
    const Result r = ParseTiff(tiff);
    ASSERT_TRUE(r.ok);
    EXPECT_STREQ(r.info.make, "Second");
    EXPECT_EQ(+r.info.thumbnail_size, 0u);
}

// ---------------------------------------------------------------- malformed data

struct MalformedCase {
    const char* name;
    std::function<Bytes()> payload;
    // What ParseExif must return; thumbnail_size must stay 0 in every case either way.
    bool expected;
};

TEST(ExifParse, MalformedDataIsRejectedOrContained) {
    // The Rational is eight bytes and so goes out of line; the Short stays inline.
    const auto basic = [](bool big) {
        Tiff t(big);
        t.Add({Rational(0x011A, 72, 1), Short(0x0112, 1)});  // one value out of line
        return t;
    };
    const std::vector<MalformedCase> cases = {
        {"well formed", [&] { return basic(false).Payload(); }, true},
        {"wrong mark",
         [&] {
             Bytes p = basic(false).Payload();
             // Index 5 is the last byte of the "Exif\0\0" mark.
             p[5] = 1;
             return p;
         },
         false},
        {"unknown byte order",
         [&] {
             Bytes p = basic(false).Payload();
             // Index 7 is the second byte-order byte, making "IM".
             p[7] = 'M';
             return p;
         },
         false},
        {"wrong magic",
         [&] {
             Tiff t = basic(true);
             // The magic field at TIFF offset 2, written big-endian.
             t.Set16(2, 43);
             return t.Payload();
         },
         false},
        {"first IFD below 8",
         [&] {
             Tiff t = basic(false);
             // Offset 4 holds the first-IFD offset; 7 points into the header, and the "above 16"
             // case shows 17 is refused too, so only 8 to 16 pass.
             t.Set32(4, 7);
             return t.Payload();
         },
         false},
        {"first IFD above 16",
         [&] {
             Tiff t = basic(false);
             t.Set32(4, 17);
             return t.Payload();
         },
         false},
        {"header cut short", [] { return Bytes{'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0}; },
         false},
        {"entry count past the data",
         [&] {
             Tiff t = basic(false);
             // The first IFD's count at 8 now claims 500 entries, 6000 bytes, far past the data.
             t.Set16(8, 500);
             return t.Payload();
         },
         false},
        {"count field past the data",
         [&] {
             Tiff t(false);
             // Nine bytes keep only the first byte of the two-byte count at offset 8.
             t.bytes().resize(9);
             return t.Payload();
         },
         false},
        {"format 13",
         [&] {
             Tiff t = basic(false);
             // 8 + 2 is the first entry; two more bytes in is its format field.
             t.Set16(8 + 2 + 2, 13);
             return t.Payload();
         },
         false},
        {"value offset past the data",
         [&] {
             Tiff t = basic(true);
             // Points the out-of-line Rational nearly 4 GiB away.
             t.Set32(Tiff::ValueAt(8, 0), 0xFFFFFFF0u);
             return t.Payload();
         },
         false},
        {"component count overflows",
         [&] {
             Tiff t(false);
             t.Add({Double(0x9206, 1.0)});
             // 8 + 2 + 4 is the first entry's count field; 0xFFFFFFFF doubles of eight bytes each
             // overflow 32 bits.
             t.Set32(8 + 2 + 4, 0xFFFFFFFFu);
             return t.Payload();
         },
         false},
        {"directory ends the data without a link",
         [&] {
             Tiff t(false);
             t.Add({Short(0x0112, 1)});
             // Cuts the buffer at the link position, dropping the four-byte next link; the case
             // still expects success.
             t.bytes().resize(t.LinkAt(8));
             return t.Payload();
         },
         true},
        {"next link to itself",
         [&] {
             Tiff t = basic(false);
             // IFD0's next link points back at itself; the parse must stop and still succeed.
             t.Set32(t.LinkAt(8), 8);
             return t.Payload();
         },
         true},
        {"sub-IFD cycle",
         [&] {
             Tiff t(true);
             const uint32_t ifd0 = t.Add({Long(0x8769, 0)});
             // The sub-IFD points back to IFD0 through 0xA005 and, once patched, to itself through
             // 0x8769; both loops must end.
             const uint32_t sub = t.Add({Long(0xA005, ifd0), Long(0x8769, 0)});
             t.Set32(Tiff::ValueAt(ifd0, 0), sub);
             t.Set32(Tiff::ValueAt(sub, 1), sub);
             return t.Payload();
         },
         true},
        {"broken sub-IFD does not fail its parent",
         [&] {
             Tiff t(false);
             const uint32_t ifd0 = t.Add({Long(0x8769, 0)});
             const uint32_t sub = t.Add({Short(0x0112, 1)});
             t.Set32(Tiff::ValueAt(ifd0, 0), sub);
             // Sets the sub-IFD's first entry format to 99, an unknown type; only the sub-IFD is
             // given up.
             t.Set16(sub + 2 + 2, 99);
             return t.Payload();
         },
         true},
        {"thumbnail past the data",
         [&] {
             Tiff t(false);
             // Offset 20 with a length near 4 GiB overruns the data, so no thumbnail is taken, yet
             // the parse succeeds.
             t.Add({Long(0x0201, 20), Long(0x0202, 0xFFFFFFF0u)});
             return t.Payload();
         },
         true},
    };
    for (const MalformedCase& c : cases) {
        const Bytes payload = c.payload();
        Result r{};
        ExifExtractor extractor(&r.info);
        EXPECT_EQ(extractor.ParseExif(payload.data(), uint32_t(payload.size() + 2)), c.expected)
            << c.name;
        EXPECT_EQ(+r.info.thumbnail_size, 0u) << c.name;
    }
}

TEST(ExifParse, LongChainOfDirectoriesEnds) {
    // Thousands of empty IFDs, each linking to the next.
    Tiff tiff(false);
    // 5001 IFDs in all: an empty first one, then each new one linked from the last.
    uint32_t previous = tiff.Add({});
    for (int i = 0; i < 5000; ++i) {
        const uint32_t ifd = tiff.Add({Short(0x0112, 3)});
        // Each new IFD's offset goes into the previous IFD's next link.
        tiff.Set32(tiff.LinkAt(previous), ifd);
        previous = ifd;
    }
    const Result r = ParseTiff(tiff);
    EXPECT_TRUE(r.ok);
    // Every directory but the first sets orientation 3, so 3 shows the chain was followed.
    EXPECT_EQ(+r.info.orientation, 3);
}

// ---------------------------------------------------------------- marker walk

TEST(ExifWalk, JfifWithoutExifGivesFrameSize) {
    // A 65-byte quantisation-table segment the walk must skip before the frame.
    const Bytes dqt(65, 1);
    for (const bool three : {true, false}) {
        const Result r = ExtractFrom(Jpeg({Segment(0xE0, kJfif), Segment(0xDB, dqt),
                                           FrameHeader(0xC0, 480, 640, three ? 3 : 1)}));
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(+r.info.height, 480);
        EXPECT_EQ(+r.info.width, 640);
        // Three components count as colour, one as grey.
        EXPECT_EQ(+r.info.is_color, three ? 1 : 0);
        EXPECT_EQ(+r.info.exif_present, 0);
    }
}

TEST(ExifWalk, FrameMarkers) {
    // Markers C4 (Huffman tables), C8 and CC sit among the frame markers but
    // are not frames.
    for (int marker = 0xC0; marker <= 0xCF; ++marker) {
        const bool frame = marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        // A marker that is not a frame is skipped, so the second header's height 30 is read
        // instead of 10.
        const Result r = ExtractFrom(Jpeg({FrameHeader(uint8_t(marker), 10, 20, 3),
                                           FrameHeader(0xC0, 30, 40, 1)}));
        EXPECT_TRUE(r.ok) << std::hex << marker;
        EXPECT_EQ(+r.info.height, frame ? 10 : 30) << std::hex << marker;
    }
}

struct WalkCase {
    const char* name;
    Bytes file;
    bool expected;
    int32_t height;
};

TEST(ExifWalk, Endings) {
    const Bytes frame = FrameHeader(0xC2, 7, 9, 3);
    // Puts fill bytes 0xFF before the frame's marker byte in place of its own leading 0xFF; six
    // are accepted and seven refused.
    const auto with_fill = [&](size_t fill) {
        Bytes f = {0xFF, 0xD8};
        f.insert(f.end(), fill, 0xFF);
        f.insert(f.end(), frame.begin() + 1, frame.end());
        return f;
    };
    Bytes cut_frame = Jpeg({frame});
    // Dropping the last byte cuts the frame's final component.
    cut_frame.resize(cut_frame.size() - 1);
    // A start of scan ends the walk with success but no frame size; an APP1 that is not EXIF is
    // skipped like any other segment.
    const std::vector<WalkCase> cases = {
        {"six fill bytes", with_fill(6), true, 7},
        {"seven fill bytes", with_fill(7), false, 0},
        {"end of image first", Jpeg({{0xFF, 0xD9}, frame}), false, 0},
        {"start of scan first", Jpeg({Segment(0xDA, {1, 2, 3}), frame}), true, 0},
        {"length below 2", Jpeg({{0xFF, 0xE0, 0, 1}, frame}), false, 0},
        {"frame cut short", cut_frame, false, 0},
        {"frame payload below 6 bytes", Jpeg({Segment(0xC0, {8, 0, 7, 0, 9})}), false, 0},
        {"stream ends between segments", Jpeg({Segment(0xE0, kJfif)}), false, 0},
        {"APP1 of length 2", Jpeg({Segment(0xE1, {}), frame}), true, 7},
        {"APP1 of length 4", Jpeg({Segment(0xE1, {'E', 'x'}), frame}), true, 7},
        {"APP1 with XMP", Jpeg({Segment(0xE1, Bytes(29, 'x')), frame}), true, 7},
        {"APP1 cut short", Jpeg({{0xFF, 0xE1, 0x01, 0x00, 'E', 'x', 'i', 'f'}}), false, 0},
        {"large segment skipped", Jpeg({Segment(0xE2, Bytes(60000, 0xFF)), frame}), true, 7},
    };
    for (const WalkCase& c : cases) {
        const Result r = ExtractFrom(c.file);
        EXPECT_EQ(r.ok, c.expected) << c.name;
        EXPECT_EQ(+r.info.height, c.height) << c.name;
        // None of these files carries a usable EXIF segment.
        EXPECT_EQ(+r.info.exif_present, 0) << c.name;
    }
}

TEST(ExifWalk, NotAJpegLeavesTheBlockUnchanged) {
    // Empty, a lone FF, the start marker without its leading FF, and an end-of-image marker in
    // place of a start.
    for (const Bytes& file : {Bytes{}, Bytes{0xFF}, Bytes{0xD8, 0xFF, 0xE0}, Bytes{0xFF, 0xD9}}) {
        MemoryStream stream;
        stream.bytes() = file;
        ExifInfo info;
        // A fill of 0xAB makes any write to the block show up in the comparison.
        std::memset(&info, 0xAB, sizeof info);
        ExifInfo before = info;
        ExifExtractor extractor(&info);
        EXPECT_FALSE(extractor.Extract(stream));
        EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
    }
}

TEST(ExifWalk, BrokenExifEndsWalkWithoutExif) {
    Tiff tiff(false);
    tiff.Add({Ascii(0x010F, "Make")});
    Bytes payload = tiff.Payload();
    // Index 6 + 4 is the TIFF's first-IFD offset; 99 lies outside 8 to 16, so the EXIF is rejected
    // and the walk ends before the frame.
    payload[6 + 4] = 99;  // first IFD offset
    const Result r = ExtractFrom(Jpeg({Segment(0xE1, payload), FrameHeader(0xC0, 1, 1, 3)}));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(+r.info.exif_present, 0);
    EXPECT_EQ(+r.info.height, 0);
}

TEST(ExifWalk, OwnBlockWhenNoTargetIsGiven) {
    Tiff tiff(true);
    tiff.Add({Ascii(0x0110, "Model")});
    MemoryStream stream;
    // The JFIF APP0 ahead of the APP1 is skipped.
    stream.bytes() = Jpeg({Segment(0xE0, kJfif), Segment(0xE1, tiff.Payload())});
    // Without a target block the extractor fills its own, read back through info().
    ExifExtractor extractor;
    ASSERT_TRUE(extractor.Extract(stream));
    EXPECT_EQ(+extractor.info().exif_present, 1);
    EXPECT_STREQ(extractor.info().model, "Model");
}

TEST(ExifWalk, CommentSegment) {
    const Bytes frame = FrameHeader(0xC0, 2, 2, 3);
    // CR LF keeps only the LF; other control bytes but tab become '?'.
    Result r = ExtractFrom(Jpeg({Segment(0xFE, {'A', '\r', '\n', 'B', 0x07}),
                                 Segment(0xFE, {'l', 'a', 't', 'e', 'r'}), frame}));
    EXPECT_TRUE(r.ok);
    EXPECT_STREQ(r.info.comment, "A\nB?");
    EXPECT_EQ(+r.info.height, 2);

    // The tab is kept; a lone CR, the zero byte and a final CR each become '?'.
    r = ExtractFrom(Jpeg({Segment(0xFE, {'\t', '\r', 'x', 0, '\r'}), frame}));
    EXPECT_STREQ(r.info.comment, "\t?x??");

    // At most the first 1000 segment bytes count, the length field included.
    r = ExtractFrom(Jpeg({Segment(0xFE, Bytes(5000, 'c')), frame}));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(std::string(r.info.comment), std::string(998, 'c'));
}

// ---------------------------------------------------------------- camera files

std::vector<std::string> SplitTabs(const std::string& line) {
    // getline drops an empty last field, so a trailing tab adds one below to keep the column
    // count.
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t')) fields.push_back(field);
    if (!line.empty() && line.back() == '\t') fields.emplace_back();
    return fields;
}

// Parses a "numerator/denominator" value such as "1/350".
double Fraction(const std::string& text) {
    const size_t slash = text.find('/');
    return std::stod(text.substr(0, slash)) / std::stod(text.substr(slash + 1));
}

// Drops trailing spaces only; cameras pad make and model with them.
std::string TrimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

TEST(ExifCorpus, CameraFilesMatchExpectedValues) {
    const char* corpus = std::getenv("KOLVEX_CORPUS_DIR");
    // Skipped when the corpus variable is unset or empty, and below when the table is missing.
    if (!corpus || !*corpus) GTEST_SKIP() << test::CorpusSkipReason("jpeg-exif/expected.tsv");
    const std::filesystem::path folder = std::filesystem::path(corpus) / "jpeg-exif";
    std::ifstream table(folder / "expected.tsv");
    if (!table) GTEST_SKIP() << test::CorpusSkipReason("jpeg-exif/expected.tsv");

    std::string line;
    std::map<std::string, size_t> column;
    int files = 0;
    while (std::getline(table, line)) {
        // Blank lines and lines starting with '#' are skipped.
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> fields = SplitTabs(line);
        // The first remaining line is the header; it maps each column name to its index.
        if (column.empty()) {
            for (size_t i = 0; i < fields.size(); ++i) column[fields[i]] = i;
            continue;
        }
        // A name absent from the header throws from at(); a row shorter than the header gives an
        // empty field.
        const auto get = [&](const char* name) {
            const size_t i = column.at(name);
            return i < fields.size() ? fields[i] : std::string();
        };
        const std::string name = get("file");
        SCOPED_TRACE(name);
        std::ifstream in(folder / name, std::ios::binary);
        ASSERT_TRUE(in) << name;
        const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ++files;

        const Result r = ExtractFrom(file);
        ASSERT_TRUE(r.ok);
        const ExifInfo& e = r.info;
        // For files without EXIF only the frame size, given as "WxH", and the absence of a
        // thumbnail are checked.
        if (get("exif") != "yes") {
            EXPECT_EQ(+e.exif_present, 0);
            const std::string dims = get("image_dims");
            const size_t x = dims.find('x');
            EXPECT_EQ(+e.width, std::stoi(dims.substr(0, x)));
            EXPECT_EQ(+e.height, std::stoi(dims.substr(x + 1)));
            EXPECT_EQ(+e.thumbnail_size, 0u);
            continue;
        }
        EXPECT_EQ(+e.exif_present, 1);
        // Table text is cut to 31 and 39 characters, the same limits as the text rules.
        EXPECT_EQ(TrimRight(e.make), get("make").substr(0, 31));
        EXPECT_EQ(TrimRight(e.model), get("model").substr(0, 39));
        EXPECT_EQ(std::string(e.datetime), get("DateTimeOriginal"));
        // The table gives IFD0's orientation; where the thumbnail's IFD1 has
        // one of its own, that later directory wins.
        static const std::map<std::string, int32_t> kLaterOrientation = {
            {"Panasonic_DMC-FZ30.jpg", 8}};
        if (const auto later = kLaterOrientation.find(name); later != kLaterOrientation.end()) {
            EXPECT_EQ(+e.orientation, later->second);
        } else if (!get("Orientation").empty()) {
            EXPECT_EQ(+e.orientation, std::stoi(get("Orientation")));
        }
        if (!get("ExposureTime_raw").empty()) {
            EXPECT_FLOAT_EQ(+e.exposure_time, float(Fraction(get("ExposureTime_raw"))));
        }
        if (!get("FNumber_raw").empty()) {
            EXPECT_FLOAT_EQ(+e.f_number, float(Fraction(get("FNumber_raw"))));
        }
        if (!get("FocalLength_raw").empty()) {
            EXPECT_FLOAT_EQ(+e.focal_length, float(Fraction(get("FocalLength_raw"))));
        }

        // Only a JPEG thumbnail named by IFD1's offset and length tags is taken.
        if (get("thumb_kind").rfind("JPEG (IFD1", 0) == 0) {
            // The table's offset counts from the start of the file, so the copied thumbnail is
            // compared against those file bytes.
            const size_t offset = std::stoul(get("thumb_offset"));
            const size_t length = std::stoul(get("thumb_length"));
            ASSERT_EQ(+e.thumbnail_size, length);
            ASSERT_LE(offset + length, file.size());
            EXPECT_TRUE(std::equal(r.thumbnail.begin(), r.thumbnail.end(), file.begin() + offset));
            // A taken thumbnail starts with the JPEG start-of-image marker FF D8.
            EXPECT_EQ(r.thumbnail[0], 0xFF);
            EXPECT_EQ(r.thumbnail[1], 0xD8);
        } else {
            EXPECT_EQ(+e.thumbnail_size, 0u);
        }
    }
    // At least eleven files must be checked, so an empty or header-only table fails.
    EXPECT_GT(files, 10);
}

}  // namespace
}  // namespace kolvex
