// SPDX-License-Identifier: GPL-3.0-or-later
#include "exif/exif.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "recognisers/file_type_table.h"

namespace kolvex {

namespace {

// Sizes of the TIFF value formats 0 to 12.
constexpr std::array<uint32_t, 13> kFormatSize = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
// Highest format index in kFormatSize; ParseIfd stops at an entry whose format is above it rather
// than reading past the table.
constexpr uint16_t kMaxFormat = 12;

// Real files hold a handful of IFDs; the cap keeps crafted chains of
// distinct positions from costing time and stack.
constexpr size_t kMaxIfds = 64;

// StoreComment takes at most 1000 - 2 = 998 payload bytes, so it writes up to 998 characters and a
// terminator into info_->comment.
constexpr size_t kCommentSegmentLimit = 1000;  // segment bytes looked at, length included
// StoreUserComment copies at most this many bytes and then writes a terminator at index 199.
constexpr size_t kUserCommentLimit = 199;

// Tag numbers ApplyTag acts on; any other tag falls to its default case and is ignored.
enum Tag : uint16_t {
    kMake = 0x010F,
    kModel = 0x0110,
    kOrientation = 0x0112,
    kXResolution = 0x011A,
    kYResolution = 0x011B,
    kResolutionUnit = 0x0128,
    kThumbnailOffset = 0x0201,
    kThumbnailLength = 0x0202,
    kExposureTime = 0x829A,
    kFNumber = 0x829D,
    kExifIfd = 0x8769,
    kExposureProgram = 0x8822,
    kIsoSpeed = 0x8827,
    kExifVersion = 0x9000,
    kDateTimeOriginal = 0x9003,
    kCompressedBitsPerPixel = 0x9102,
    kShutterSpeed = 0x9201,
    kAperture = 0x9202,
    kBrightness = 0x9203,
    kExposureBias = 0x9204,
    kMaxAperture = 0x9205,
    kSubjectDistance = 0x9206,
    kMeteringMode = 0x9207,
    kLightSource = 0x9208,
    kFlash = 0x9209,
    kFocalLength = 0x920A,
    kUserComment = 0x9286,
    kPixelXDimension = 0xA002,
    kPixelYDimension = 0xA003,
    kInteroperabilityIfd = 0xA005,
    kFocalPlaneXResolution = 0xA20E,
    kFocalPlaneYResolution = 0xA20F,
    kFocalPlaneResolutionUnit = 0xA210,
};

// C0 to CF are frame markers except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
// conditioning).
bool IsStartOfFrame(uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
           marker != 0xCC;
}

// Values come from disk as doubles of any size; converting one that does not
// fit is undefined, so every conversion saturates and NaN becomes 0.
int32_t ToInt(double v) {
    // NaN must be caught first: every comparison with it is false, so it would otherwise reach the
    // cast.
    if (std::isnan(v)) return 0;
    if (v >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    // Values inside the range truncate toward zero, e.g. -2.7 becomes -2 and 3e9 saturates to
    // 2147483647.
    if (v <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

// Out-of-range doubles become infinity of the same sign, and NaN stays NaN, so no conversion is
// undefined.
float ToFloat(double v) {
    if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
    if (v > double(std::numeric_limits<float>::max())) return std::numeric_limits<float>::infinity();
    if (v < -double(std::numeric_limits<float>::max()))
        return -std::numeric_limits<float>::infinity();
    return float(v);
}

// An offset or length: a whole number that fits in 32 bits, else nothing.
std::optional<uint32_t> ToOffset(double v) {
    // The negated test rejects NaN as well as negatives; fractions truncate, so 12.9 gives 12.
    if (!(v >= 0.0) || v > double(std::numeric_limits<uint32_t>::max())) return std::nullopt;
    return uint32_t(v);
}

// Factor of tags 0x0128 and 0xA210; other units leave the field alone.
std::optional<float> UnitFactor(int32_t unit) {
    // Units 1 and 2 share a factor of 1. An unknown unit, 0 included, gives nothing, so the caller
    // keeps whatever factor it had.
    switch (unit) {
    case 1:
    case 2: return 1.0f;
    case 3: return 0.3937007784843445f;
    case 4: return 0.03937007859349251f;
    case 5: return 3.937007932108827e-05f;
    default: return std::nullopt;
    }
}

// Copies at most field_size - 1 bytes, up to the first zero, and terminates.
void CopyText(char* field, size_t field_size, ByteView text) {
    // Zeroing the whole field first means a shorter text leaves no bytes of an earlier one;
    // field_size must be nonzero or field_size - 1 wraps.
    std::memset(field, 0, field_size);
    const size_t limit = std::min(field_size - 1, text.size());
    // Stops at the first zero, so "Canon\0\0" stores "Canon".
    for (size_t i = 0; i < limit && text.u8(i) != 0; ++i) field[i] = char(text.u8(i));
}

// A short read counts as failure; a zero count succeeds without touching the stream, so an empty
// buffer is never read into.
bool ReadExact(Stream& stream, void* buffer, uint32_t count) {
    if (count == 0) return true;
    uint32_t got = 0;
    const bool ok = stream.Read(buffer, count, &got);
    return ok && got == count;
}

// The byte is zero whenever the read fails, so callers never see stale data.
bool ReadByte(Stream& stream, uint8_t& byte) {
    byte = 0;
    if (ReadExact(stream, &byte, 1)) return true;
    byte = 0;
    return false;
}

}  // namespace

// With a null target, results go into the extractor's own ExifInfo.
ExifExtractor::ExifExtractor(ExifInfo* target) : info_(target ? target : &own_) {}

// Walks the JPEG segments after the FF D8 start. The first frame header, scan start or Exif APP1
// segment ends the walk with true; end of image or any short read ends it with false.
bool ExifExtractor::Extract(Stream& stream) {
    uint8_t first = 0;
    uint8_t second = 0;
    if (!ReadByte(stream, first) || first != 0xFF) return false;
    if (!ReadByte(stream, second) || second != 0xD8) return false;

    // Every pass consumes at least three bytes of a finite stream.
    for (;;) {
        uint8_t marker = 0;
        if (!ReadByte(stream, marker)) return false;
        // Skips fill bytes: up to six 0xFF in a row are accepted before the marker byte, and a
        // seventh ends the scan.
        for (int fill = 1; marker == 0xFF; ++fill) {
            if (fill == 7) return false;
            if (!ReadByte(stream, marker)) return false;
        }

        uint8_t high = 0;
        uint8_t low = 0;
        if (!ReadByte(stream, high) || !ReadByte(stream, low)) return false;
        // Big-endian length that counts its own two bytes: 00 10 gives length 16 and payload 14.
        const uint32_t length = uint32_t(high) << 8 | low;
        // A length below 2 cannot even cover its own field.
        if (length < 2) return false;
        const uint32_t payload_length = length - 2;

        // A frame header holds precision, then height and width as big-endian 16-bit values, then
        // the component count, hence the six-byte minimum.
        if (IsStartOfFrame(marker)) {
            segment_.resize(payload_length);
            if (!ReadExact(stream, segment_.data(), payload_length)) return false;
            if (payload_length < 6) return false;
            info_->height = int32_t(segment_[1]) << 8 | segment_[2];
            info_->width = int32_t(segment_[3]) << 8 | segment_[4];
            // Three components are taken as colour; any other count is not.
            info_->is_color = segment_[5] == 3 ? 1 : 0;
            return true;
        }
        switch (marker) {
        case 0xD9: return false;
        // Entropy-coded data follows the scan start, so the walk ends here even if no Exif was
        // found.
        case 0xDA: return true;
        case 0xE1:
            segment_.resize(payload_length);
            if (!ReadExact(stream, segment_.data(), payload_length)) return false;
            // An APP1 segment that does not start with "Exif" is skipped and the walk goes on. The
            // full length is passed because ParseExif subtracts the two length bytes itself.
            if (payload_length >= 4 && std::memcmp(segment_.data(), "Exif", 4) == 0) {
                // Extract reports success even when the Exif data fails to parse; only
                // exif_present records the outcome.
                info_->exif_present = ParseExif(segment_.data(), length) ? 1 : 0;
                return true;
            }
            break;
        case 0xFE:
            // Only the first COM segment is stored; comment_seen_ stays set for the extractor's
            // life, so later ones are skipped.
            if (!comment_seen_) {
                comment_seen_ = true;
                segment_.resize(payload_length);
                if (!ReadExact(stream, segment_.data(), payload_length)) return false;
                StoreComment(segment_.data(), payload_length);
                break;
            }
            stream.Seek(int64_t(payload_length), 1);
            break;
        // Any other segment is skipped unread; Seek's result is not checked, so a skip past the
        // end shows up as the next read failing.
        default: stream.Seek(int64_t(payload_length), 1); break;
        }
    }
}

// A CR directly before LF is dropped and other control bytes except tab and newline become '?', so
// "a\r\nb\x01" is stored as "a\nb?".
void ExifExtractor::StoreComment(const uint8_t* payload, uint32_t payload_length) {
    const size_t count = std::min<size_t>(payload_length, kCommentSegmentLimit - 2);
    size_t out = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = payload[i];
        if (b == '\r' && i + 1 < count && payload[i + 1] == '\n') continue;
        info_->comment[out++] = (b < 0x20 && b != '\t' && b != '\n') ? '?' : char(b);
    }
    info_->comment[out] = 0;
}

bool ExifExtractor::ParseExif(const uint8_t* payload, uint32_t length) {
    // These fields are only set by tags that may be absent, so they are reset before each parse.
    info_->flash_fired = 0;
    info_->comment[0] = 0;
    largest_dimension_ = 0;
    parsed_ifds_.clear();

    if (!payload || length < 2) return false;
    const ByteView segment(payload, length - 2);
    static constexpr uint8_t kExifMark[6] = {'E', 'x', 'i', 'f', 0, 0};
    // After the six-byte "Exif\0\0" mark comes the TIFF header, and every IFD offset is relative
    // to its first byte.
    if (!segment.equals(0, kExifMark, sizeof kExifMark)) return false;
    const ByteView tiff = segment.from(sizeof kExifMark);
    if (tiff.equals(0, "II", 2)) big_endian_ = false;
    else if (tiff.equals(0, "MM", 2)) big_endian_ = true;
    else return false;
    // The TIFF header is eight bytes: byte order, the number 42 in that order, then the first
    // IFD's offset.
    if (!tiff.has_range(0, 8) || tiff.u16(2, big_endian_) != 42) return false;
    const uint32_t first_ifd = tiff.u32(4, big_endian_);
    // The first IFD normally follows the header directly at 8; any offset outside 8 to 16 is
    // refused.
    if (first_ifd < 8 || first_ifd > 16) return false;

    if (!ParseIfd(first_ifd, tiff)) return false;

    // Sensor width = largest pixel dimension × unit factor / focal-plane resolution, e.g. 3000 × 1
    // / 1000 = 3; it is skipped when the resolution is zero.
    if (info_->focal_plane_x_res != 0.0f) {
        info_->ccd_width = ToFloat(double(largest_dimension_) * double(info_->focal_plane_units) /
                                   double(info_->focal_plane_x_res));
    }
    return true;
}

// Parses one directory, then follows its sub-directory and next-directory links recursively. An
// offset already seen is refused, which breaks loops, and at most 64 directories are parsed per
// ParseExif.
bool ExifExtractor::ParseIfd(uint32_t ifd_offset, ByteView tiff) {
    if (std::find(parsed_ifds_.begin(), parsed_ifds_.end(), ifd_offset) != parsed_ifds_.end())
        return false;
    if (parsed_ifds_.size() >= kMaxIfds) return false;
    parsed_ifds_.push_back(ifd_offset);

    if (!tiff.has_range(ifd_offset, 2)) return false;
    const uint32_t count = tiff.u16(ifd_offset, big_endian_);
    // A two-byte count, then twelve bytes per entry; 3 entries at offset 8 end at 8 + 2 + 36 = 46.
    // Computed in 64 bits so a large count cannot wrap.
    const uint64_t entries_end = uint64_t(ifd_offset) + 2 + 12 * uint64_t(count);
    if (entries_end > tiff.size()) return false;

    IfdThumbnail thumbnail;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t entry = size_t(ifd_offset) + 2 + 12 * size_t(i);
        const uint16_t tag = tiff.u16(entry, big_endian_);
        const uint16_t format = tiff.u16(entry + 2, big_endian_);
        const uint32_t components = tiff.u32(entry + 4, big_endian_);
        // An unknown format aborts the directory; tags already applied from it stay.
        if (format > kMaxFormat) return false;

        // E.g. three RATIONALs take 3 × 8 = 24 bytes and live at an offset; four bytes or fewer
        // sit inline in the entry's value field.
        const uint64_t byte_count = uint64_t(components) * kFormatSize[format];
        ByteView value;
        ByteView bytes;
        if (byte_count <= 4) {
            // value keeps all four inline bytes for the numeric readers, while bytes is trimmed to
            // the real size for text.
            value = tiff.sub(entry + 8, 4);
            bytes = value.sub(0, size_t(byte_count));
        } else {
            const uint32_t offset = tiff.u32(entry + 8, big_endian_);
            // The size test comes before the size_t cast so a 64-bit count cannot be truncated on
            // a narrower size_t.
            if (byte_count > tiff.size() || !tiff.has_range(offset, size_t(byte_count)))
                return false;
            value = tiff.sub(offset, size_t(byte_count));
            bytes = value;
        }
        ApplyTag(tag, format, value, bytes, tiff, thumbnail);
    }

    // The link needs its own four bytes; a directory that ends the data has none.
    if (tiff.has_range(size_t(entries_end), 4)) {
        const uint32_t next = tiff.u32(size_t(entries_end), big_endian_);
        // The next directory's result is ignored, so a broken link does not undo this one.
        if (next != 0 && next < tiff.size()) ParseIfd(next, tiff);
    }

    // Both thumbnail tags must come from this same directory. Because linked directories are
    // parsed first, a thumbnail found here replaces theirs.
    if (thumbnail.has_offset && thumbnail.has_length) {
        const auto offset = ToOffset(thumbnail.offset);
        const auto length = ToOffset(thumbnail.length);
        if (offset && length && tiff.has_range(*offset, *length)) {
            const ByteView bytes = tiff.sub(*offset, *length);
            // The bytes are copied into the extractor, so info_->thumbnail stays valid only while
            // the extractor lives.
            thumbnail_.assign(bytes.data(), bytes.data() + bytes.size());
            info_->thumbnail = thumbnail_.empty() ? nullptr : thumbnail_.data();
            info_->thumbnail_size = *length;
        }
    }
    return true;
}

void ExifExtractor::ApplyTag(uint16_t tag, uint16_t format, ByteView value, ByteView bytes,
                             ByteView tiff, IfdThumbnail& thumbnail) {
    ExifInfo& info = *info_;
    switch (tag) {
    case kExifVersion:
        // value always has at least four bytes here: four inline, or more than four out of line.
        for (size_t i = 0; i < 4; ++i) info.version[i] = char(value.u8(i));
        info.version[4] = 0;
        break;
    case kMake: CopyText(info.make, sizeof info.make, bytes); break;
    case kModel: CopyText(info.model, sizeof info.model, bytes); break;
    case kDateTimeOriginal: CopyText(info.datetime, sizeof info.datetime, bytes); break;
    case kOrientation: {
        const int32_t v = ToInt(Value(value, format));
        // Orientations outside 1 to 8 are stored as 0.
        info.orientation = (v >= 1 && v <= 8) ? v : 0;
        break;
    }
    // Any of the low three bits counts as fired: 0x10 gives 0, 0x19 gives 1.
    case kFlash: info.flash_fired = (ToInt(Value(value, format)) & 7) != 0 ? 1 : 0; break;
    case kFocalLength: info.focal_length = ToFloat(Value(value, format)); break;
    case kExposureTime: info.exposure_time = ToFloat(Value(value, format)); break;
    case kShutterSpeed:
        // Exposure = 1 / 2^v, so v = 7 gives 1/128; this fills the field only if ExposureTime has
        // not already set it.
        if (info.exposure_time == 0.0f)
            info.exposure_time = ToFloat(1.0 / std::pow(2.0, Value(value, format)));
        break;
    case kFNumber: info.f_number = ToFloat(Value(value, format)); break;
    case kAperture:
    case kMaxAperture:
        // f-number = 2^(v / 2), so v = 4 gives 4.0; MaxAperture is used only when nothing earlier
        // set the field.
        if (info.f_number == 0.0f)
            info.f_number = ToFloat(std::pow(2.0, Value(value, format) / 2.0));
        break;
    case kSubjectDistance: info.subject_distance = ToFloat(Value(value, format)); break;
    case kExposureBias: info.exposure_bias = ToFloat(Value(value, format)); break;
    case kLightSource: info.light_source = ToInt(Value(value, format)); break;
    case kMeteringMode: info.metering_mode = ToInt(Value(value, format)); break;
    case kExposureProgram: info.exposure_program = ToInt(Value(value, format)); break;
    case kIsoSpeed: {
        // Some cameras store the speed divided by 200.
        int64_t iso = ToInt(Value(value, format));
        // 2 becomes 400; the product is formed in 64 bits and clamped back, so even a negative
        // minimum cannot overflow.
        if (iso < 50) iso *= 200;
        iso = std::clamp<int64_t>(iso, std::numeric_limits<int32_t>::min(),
                                  std::numeric_limits<int32_t>::max());
        info.iso_speed = int32_t(iso);
        break;
    }
    case kCompressedBitsPerPixel:
        info.compressed_bits_per_pixel = ToInt(Value(value, format));
        break;
    case kFocalPlaneXResolution: info.focal_plane_x_res = ToFloat(Value(value, format)); break;
    case kFocalPlaneYResolution: info.focal_plane_y_res = ToFloat(Value(value, format)); break;
    case kFocalPlaneResolutionUnit:
        if (const auto f = UnitFactor(ToInt(Value(value, format)))) info.focal_plane_units = *f;
        break;
    case kXResolution: info.x_resolution = ToFloat(Value(value, format)); break;
    case kYResolution: info.y_resolution = ToFloat(Value(value, format)); break;
    case kResolutionUnit:
        if (const auto f = UnitFactor(ToInt(Value(value, format)))) info.resolution_unit = *f;
        break;
    case kBrightness: info.brightness = ToFloat(Value(value, format)); break;
    case kUserComment: StoreUserComment(bytes); break;
    case kThumbnailOffset:
        thumbnail.has_offset = true;
        thumbnail.offset = Value(value, format);
        break;
    case kThumbnailLength:
        thumbnail.has_length = true;
        thumbnail.length = Value(value, format);
        break;
    case kPixelXDimension:
    case kPixelYDimension:
        // Keeps the larger of the two pixel dimensions, which ParseExif uses for the sensor width.
        if (const auto v = ToOffset(Value(value, format)); v && *v > largest_dimension_)
            largest_dimension_ = *v;
        break;
    case kExifIfd:
    case kInteroperabilityIfd:
        // A sub-directory must start inside the TIFF data; the seen-offset check in ParseIfd stops
        // it from recursing without end.
        if (const auto offset = ToOffset(Value(value, format)); offset && *offset < tiff.size())
            ParseIfd(*offset, tiff);
        break;
    default: break;
    }
}

// Trailing spaces are trimmed first. After an "ASCII" prefix, the text starts at the first byte
// among positions 5 to 9 that is neither zero nor space, so "ASCII\0\0\0Hello" stores "Hello". If
// there is none, nothing is stored. Without the prefix, every byte is copied raw, including any
// header.
void ExifExtractor::StoreUserComment(ByteView value) {
    size_t end = value.size();
    while (end > 0 && value.u8(end - 1) == ' ') --end;

    size_t start = 0;
    if (value.equals(0, "ASCII", 5) && end >= 5) {
        start = end;
        for (size_t i = 5; i < 10 && i < end; ++i) {
            if (value.u8(i) != 0 && value.u8(i) != ' ') {
                start = i;
                break;
            }
        }
        if (start == end) return;
    }
    // Capped at 199 bytes; an embedded zero ends the stored string early.
    const size_t count = std::min(end - start, kUserCommentLimit);
    std::memcpy(info_->comment, value.data() + start, count);
    info_->comment[count] = 0;
}

// Reads only the first component. Formats 0, 2 and 7, and values with too few bytes, give 0.
double ExifExtractor::Value(ByteView value, uint16_t format) const {
    // Every multi-byte value, floats included, is in the TIFF data's byte order.
    const bool be = big_endian_;
    switch (format) {
    case 1: return value.has_range(0, 1) ? double(value.u8(0)) : 0.0;
    case 3: return value.has_range(0, 2) ? double(value.u16(0, be)) : 0.0;
    case 4: return value.has_range(0, 4) ? double(value.u32(0, be)) : 0.0;
    case 5: {
        if (!value.has_range(0, 8)) return 0.0;
        const uint32_t denominator = value.u32(4, be);
        // Unsigned fraction, e.g. 1/250 gives 0.004; a zero denominator gives 0 rather than
        // dividing.
        return denominator == 0 ? 0.0 : double(value.u32(0, be)) / double(denominator);
    }
    case 10: {
        if (!value.has_range(0, 8)) return 0.0;
        // Signed fraction, e.g. -1/3 gives about -0.333.
        const auto denominator = int32_t(value.u32(4, be));
        return denominator == 0 ? 0.0 : double(int32_t(value.u32(0, be))) / double(denominator);
    }
    case 6: return value.has_range(0, 1) ? double(int8_t(value.u8(0))) : 0.0;
    case 8: return value.has_range(0, 2) ? double(int16_t(value.u16(0, be))) : 0.0;
    case 9: return value.has_range(0, 4) ? double(int32_t(value.u32(0, be))) : 0.0;
    case 11: return value.has_range(0, 4) ? double(std::bit_cast<float>(value.u32(0, be))) : 0.0;
    case 12: {
        if (!value.has_range(0, 8)) return 0.0;
        return std::bit_cast<double>(be ? value.be64(0) : value.le64(0));
    }
    default: return 0.0;
    }
}

// A file with neither an extension nor a long name is always tried; otherwise its extension must
// be listed for table entry 0.
bool IsExifEligible(const FoundFile& file) {
    if (file.extension.empty() && file.long_name.empty()) return true;
    return FileTypeTable::EntryHasExtension(0, file.extension);
}

// Answers from the file's cache when it has one; otherwise it parses once, caching success or
// marking the file NotAvailable.
int AnswerExif(FoundFile& file, FoundFileInfo& info, bool eligible,
               const std::function<std::unique_ptr<Stream>()>& open) {
    if (file.exif_state != FoundFile::ExifCache::NotLookedAt)
        return file.RestoreCachedExif(info) ? KOLVEX_INFO_EXIF : 0;
    // The state is set before opening, so a file that fails is not opened again.
    file.exif_state = FoundFile::ExifCache::NotAvailable;
    std::unique_ptr<Stream> stream = eligible ? open() : nullptr;
    if (!stream) return 0;
    // Zeroing the block keeps fields from another file out of a partial result.
    std::memset(&info.exif, 0, sizeof(ExifInfo));
    ExifExtractor extractor(&info.exif);
    // Only parsed Exif counts; dimensions read from a frame header alone are not cached.
    if (extractor.Extract(*stream) && info.exif.exif_present) {
        // Copies the thumbnail out of the extractor before it goes.
        file.CacheExif(info);
        return KOLVEX_INFO_EXIF;
    }
    // Nothing in the block may point into the extractor once it is gone.
    info.exif.thumbnail = nullptr;
    info.exif.thumbnail_size = 0;
    return 0;
}

}  // namespace kolvex
