// SPDX-License-Identifier: GPL-3.0-or-later
#include "exif/document_title.h"

#include "platform/text.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace kolvex {

namespace {

// The ID3v2 tag is looked for in the first 256 KiB.
constexpr uint32_t kId3Head = 256 << 10;
// The information dictionary sits by the trailer, or near the start of a
// linearised file: the ends of a large PDF are read, not all of it.
constexpr uint32_t kPdfChunk = 512 << 10;
// The end of the ZIP central directory is looked for in the last 64 KiB; the directory and the
// core properties member may each be at most 1 MiB.
constexpr uint32_t kZipTail = 64 << 10;
constexpr uint32_t kZipMaxDirectory = 1 << 20;
constexpr uint32_t kZipMaxMember = 1 << 20;

// NUL ends no title but is never part of one.
void AppendCodePoint(std::string& out, char32_t c) {
    if (c != 0) AppendUtf8(out, c);
}

// Cuts at a character boundary and drops the spaces around.
std::string Finish(std::string text) {
    // Backing up over continuation bytes (10xxxxxx) moves the cut onto the lead byte of a split
    // character, so the whole character is dropped.
    if (text.size() > kMaxTitleBytes) {
        size_t cut = kMaxTitleBytes;
        while (cut > 0 && (uint8_t(text[cut]) & 0xC0) == 0x80) --cut;
        text.resize(cut);
    }
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t begin = 0;
    while (begin < text.size() && space(text[begin])) ++begin;
    size_t end = text.size();
    while (end > begin && space(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

std::string FromLatin1(ByteView bytes) {
    std::string out;
    // Latin-1 bytes are their own code points, so bytes from 0x80 take two UTF-8 bytes; the loop
    // stops once the output passes the limit, and Finish cuts it back.
    for (size_t i = 0; i < bytes.size() && out.size() <= kMaxTitleBytes; ++i) {
        if (bytes.u8(i) == 0) break;
        AppendCodePoint(out, bytes.u8(i));
    }
    return Finish(std::move(out));
}

// Invalid sequences become U+FFFD, so the result is always valid UTF-8.
std::string FromUtf8(ByteView bytes) {
    std::string out;
    size_t i = 0;
    while (i < bytes.size() && out.size() <= kMaxTitleBytes) {
        const uint8_t b = bytes.u8(i);
        if (b == 0) break;
        // The number of continuation bytes the lead byte announces; -1 for a stray continuation
        // byte or a lead of 0xF8 or above.
        int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        char32_t c = extra == 0 ? b : extra == 1 ? b & 0x1F : extra == 2 ? b & 0x0F : b & 0x07;
        bool ok = extra >= 0 && bytes.has_range(i, size_t(extra) + 1);
        for (int k = 1; ok && k <= extra; ++k) {
            const uint8_t next = bytes.u8(i + size_t(k));
            ok = (next & 0xC0) == 0x80;
            c = c << 6 | (next & 0x3F);
        }
        // Short-circuiting on !ok keeps kLeast from being indexed with -1; the least values reject
        // overlong forms, so C0 80 (decoding to 0) becomes U+FFFD.
        static const char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        if (!ok || c < kLeast[extra]) {
            AppendCodePoint(out, 0xFFFD);
            // Only the bad lead byte is consumed, so the next byte is tried as a lead of its own.
            ++i;
            continue;
        }
        AppendCodePoint(out, c);
        i += size_t(extra) + 1;
    }
    return Finish(std::move(out));
}

std::string FromUtf16(ByteView bytes, bool big_endian) {
    std::string out;
    // A trailing odd byte is ignored.
    for (size_t i = 0; i + 1 < bytes.size() && out.size() <= kMaxTitleBytes; i += 2) {
        char32_t c = bytes.u16(i, big_endian);
        if (c == 0) break;
        // A high surrogate followed by a low one becomes one code point: D83D DE00 gives 0x1F600;
        // without its partner, a surrogate is passed on as it stands.
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
            const char32_t low = bytes.u16(i + 2, big_endian);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        AppendCodePoint(out, c);
    }
    return Finish(std::move(out));
}

size_t Find(ByteView hay, std::string_view needle, size_t from = 0) {
    // Bytes are searched as text; npos when the haystack is shorter than the needle.
    if (needle.empty() || hay.size() < needle.size()) return std::string_view::npos;
    const std::string_view text(reinterpret_cast<const char*>(hay.data()), hay.size());
    return text.find(needle, from);
}

size_t FindLast(ByteView hay, std::string_view needle) {
    if (needle.empty() || hay.size() < needle.size()) return std::string_view::npos;
    const std::string_view text(reinterpret_cast<const char*>(hay.data()), hay.size());
    return text.rfind(needle);
}

// --- ID3 -------------------------------------------------------------------

uint32_t SyncSafe(ByteView v, size_t at) {
    // Four bytes of seven bits each: 00 00 02 01 gives 257.
    return uint32_t(v.u8(at) & 0x7F) << 21 | uint32_t(v.u8(at + 1) & 0x7F) << 14 |
           uint32_t(v.u8(at + 2) & 0x7F) << 7 | uint32_t(v.u8(at + 3) & 0x7F);
}

std::string Id3Text(ByteView frame) {
    if (frame.empty()) return {};
    const ByteView text = frame.from(1);
    // The frame's first byte names its encoding: 0 Latin-1, 1 UTF-16 with a byte-order mark
    // (big-endian when it has none), 2 UTF-16BE, 3 UTF-8; any other yields nothing.
    switch (frame.u8(0)) {
    case 0: return FromLatin1(text);
    case 1: {
        if (text.size() >= 2 && text.u8(0) == 0xFF && text.u8(1) == 0xFE) return FromUtf16(text.from(2), false);
        if (text.size() >= 2 && text.u8(0) == 0xFE && text.u8(1) == 0xFF) return FromUtf16(text.from(2), true);
        return FromUtf16(text, true);
    }
    case 2: return FromUtf16(text, true);
    case 3: return FromUtf8(text);
    default: return {};
    }
}

// --- PDF -------------------------------------------------------------------

// PDFDocEncoding 0x80..0xA0 where it differs from Latin-1.
constexpr char16_t kPdfDoc80[] = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0xFFFD, 0x20AC};

std::string PdfText(const std::string& raw) {
    const ByteView bytes(reinterpret_cast<const uint8_t*>(raw.data()), raw.size());
    // A FE FF mark means UTF-16BE and EF BB BF means UTF-8; otherwise each byte is PDFDocEncoding,
    // read through the table from 0x80 to 0xA0 and as Latin-1 elsewhere.
    if (raw.size() >= 2 && bytes.u8(0) == 0xFE && bytes.u8(1) == 0xFF) return FromUtf16(bytes.from(2), true);
    if (raw.size() >= 3 && bytes.u8(0) == 0xEF && bytes.u8(1) == 0xBB && bytes.u8(2) == 0xBF)
        return FromUtf8(bytes.from(3));
    std::string out;
    for (size_t i = 0; i < raw.size() && out.size() <= kMaxTitleBytes; ++i) {
        const uint8_t b = bytes.u8(i);
        if (b == 0) break;
        AppendCodePoint(out, b >= 0x80 && b <= 0xA0 ? kPdfDoc80[b - 0x80] : b);
    }
    return Finish(std::move(out));
}

bool PdfWhite(uint8_t c) { return c == 0 || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }
bool PdfDelimiter(uint8_t c) {
    return PdfWhite(c) || c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '/' || c == '%';
}
int HexValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A literal string from its "(" on; at ends past its ")".
std::string PdfLiteral(ByteView v, size_t& at) {
    // depth counts unescaped parentheses: the outer "(" is not stored, balanced inner ones are,
    // and escaped ones never change depth.
    std::string out;
    int depth = 0;
    for (; at < v.size(); ++at) {
        const uint8_t c = v.u8(at);
        if (c == '\\' && at + 1 < v.size()) {
            const uint8_t e = v.u8(++at);
            switch (e) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            // A backslash before a line end continues the line and adds nothing; CR LF counts as
            // one line end.
            case '\r':
                if (v.u8(at + 1) == '\n') ++at;
                break;
            case '\n': break;
            default:
                // Up to three octal digits: \101 gives 'A'; the value is kept to one byte.
                if (e >= '0' && e <= '7') {
                    int value = e - '0';
                    for (int k = 0; k < 2 && v.u8(at + 1) >= '0' && v.u8(at + 1) <= '7'; ++k)
                        value = value * 8 + (v.u8(++at) - '0');
                    out += char(value & 0xFF);
                } else {
                    out += char(e);
                }
            }
            continue;
        }
        if (c == '(' && depth++ == 0) continue;
        if (c == ')' && --depth == 0) {
            ++at;
            break;
        }
        // The text is capped at four times the title limit, but scanning goes on to the closing
        // ")" so that at ends in the right place.
        if (out.size() < 4 * kMaxTitleBytes) out += char(c);
    }
    return out;
}

// A hex string from its "<" on.
std::string PdfHex(ByteView v, size_t& at) {
    std::string out;
    int high = -1;
    // Anything not a hex digit, such as white space, is skipped; an odd last digit is padded with
    // 0, so <414> gives 'A' and '@'.
    for (++at; at < v.size() && v.u8(at) != '>'; ++at) {
        const int h = HexValue(v.u8(at));
        if (h < 0) continue;
        if (high < 0) {
            high = h;
        } else {
            if (out.size() < 4 * kMaxTitleBytes) out += char(high << 4 | h);
            high = -1;
        }
    }
    if (high >= 0) out += char(high << 4);
    // Steps past the ">" when there is one.
    if (at < v.size()) ++at;
    return out;
}

// The /Title and /Author strings of the dictionary that starts at v[at].
void PdfInfoDictionary(ByteView v, size_t at, DocumentTitle& out) {
    // pending points at title or author after that key at depth 1 and is filled by the next string
    // only if still empty; any other token in between (a nested dictionary, a name, a number)
    // clears it, so a key whose value is not a string sets nothing. The scan stops after 64 KiB.
    int depth = 0;
    std::string* pending = nullptr;
    const size_t end = std::min(v.size(), at + (64 << 10));
    while (at < end) {
        const uint8_t c = v.u8(at);
        if (c == '<' && v.u8(at + 1) == '<') {
            ++depth;
            at += 2;
            pending = nullptr;
        } else if (c == '>' && v.u8(at + 1) == '>') {
            // Closing the outermost dictionary ends the scan.
            if (--depth <= 0) return;
            at += 2;
        } else if (c == '(' || c == '<') {
            const std::string raw = c == '(' ? PdfLiteral(v, at) : PdfHex(v, at);
            if (pending && depth == 1 && pending->empty()) *pending = PdfText(raw);
            pending = nullptr;
        } else if (c == '/') {
            size_t name_end = at + 1;
            while (name_end < end && !PdfDelimiter(v.u8(name_end))) ++name_end;
            const std::string_view name(reinterpret_cast<const char*>(v.data()) + at + 1, name_end - at - 1);
            // A name is a key only in a key's place; here it is enough that
            // the value after /Title is what is read.
            if (pending) pending = nullptr;
            else if (depth == 1 && name == "Title") pending = &out.title;
            else if (depth == 1 && name == "Author") pending = &out.author;
            at = name_end;
        } else if (c == '%') {
            while (at < end && v.u8(at) != '\r' && v.u8(at) != '\n') ++at;
        } else if (depth == 0 && !PdfWhite(c)) {
            // A first byte other than "<<" or white space means at was not on a dictionary.
            return;  // not a dictionary
        } else {
            if (!PdfWhite(c)) pending = nullptr;
            ++at;
        }
    }
}

// Leading white space is skipped; at most 12 digits are read, so the value cannot overflow.
bool ParseUnsigned(ByteView v, size_t& at, uint64_t& value) {
    while (at < v.size() && PdfWhite(v.u8(at))) ++at;
    size_t digits = 0;
    value = 0;
    while (at < v.size() && v.u8(at) >= '0' && v.u8(at) <= '9' && digits < 12) {
        value = value * 10 + (v.u8(at++) - '0');
        ++digits;
    }
    return digits > 0;
}

// Where "N G obj" begins its dictionary, in v; npos when it is not there.
size_t FindObject(ByteView v, uint64_t number, uint64_t generation) {
    const std::string head = std::to_string(number) + ' ' + std::to_string(generation) + " obj";
    // The last occurrence is tried first, so a later definition in the bytes wins.
    size_t at = FindLast(v, head);
    while (at != std::string_view::npos) {
        // The byte before must be a delimiter: a search for "1 0 obj" that lands inside "11 0 obj"
        // goes on to earlier occurrences.
        if (at == 0 || PdfDelimiter(v.u8(at - 1))) {
            size_t body = at + head.size();
            while (body < v.size() && PdfWhite(v.u8(body))) ++body;
            return body;
        }
        if (at == 0) break;
        const std::string_view text(reinterpret_cast<const char*>(v.data()), at);
        at = text.rfind(head);
    }
    return std::string_view::npos;
}

std::string XmlUnescape(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size() && out.size() <= 4 * kMaxTitleBytes; ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        const size_t semi = text.find(';', i);
        // With no ";" within 10 bytes, the "&" is kept as text and scanning goes on after it.
        if (semi == std::string_view::npos || semi - i > 10) {
            out += '&';
            continue;
        }
        const std::string_view entity = text.substr(i + 1, semi - i - 1);
        if (entity == "amp") out += '&';
        else if (entity == "lt") out += '<';
        else if (entity == "gt") out += '>';
        else if (entity == "quot") out += '"';
        else if (entity == "apos") out += '\'';
        else if (entity.size() > 1 && entity[0] == '#') {
            char32_t c = 0;
            const bool hex = entity[1] == 'x' || entity[1] == 'X';
            for (size_t k = hex ? 2 : 1; k < entity.size() && c <= 0x10FFFF; ++k) {
                const int d = hex ? HexValue(uint8_t(entity[k])) : (entity[k] >= '0' && entity[k] <= '9' ? entity[k] - '0' : -1);
                if (d < 0) break;
                c = c * (hex ? 16 : 10) + char32_t(d);
            }
            AppendCodePoint(out, c);
        } else {
            // An unknown entity keeps its "&" and the rest of it as plain text.
            out += '&';
            continue;
        }
        // The loop's increment then steps past the ";".
        i = semi;
    }
    return out;
}

// The text of an element such as <dc:title>...</dc:title>; in XMP the text
// sits in an rdf:Alt or rdf:Seq of rdf:li items, of which the first counts.
std::string XmlElementText(std::string_view xml, std::string_view element) {
    const std::string open = "<" + std::string(element);
    size_t at = xml.find(open);
    while (at != std::string_view::npos) {
        // The name must end where the match ends, so "<dc:title" does not match "<dc:titleX".
        const size_t after = at + open.size();
        if (after < xml.size() && (xml[after] == '>' || xml[after] == ' ' || xml[after] == '/' ||
                                   xml[after] == '\t' || xml[after] == '\r' || xml[after] == '\n'))
            break;
        at = xml.find(open, after);
    }
    if (at == std::string_view::npos) return {};
    const size_t start = xml.find('>', at);
    // A self-closing element has no text.
    if (start == std::string_view::npos || xml[start - 1] == '/') return {};
    const size_t close = xml.find("</" + std::string(element), start);
    if (close == std::string_view::npos) return {};
    std::string_view body = xml.substr(start + 1, close - start - 1);
    const size_t li = body.find("<rdf:li");
    // The text is that of the first rdf:li, up to its next "<"; without one, it is the text before
    // the first child tag.
    if (li != std::string_view::npos) {
        const size_t li_start = body.find('>', li);
        if (li_start == std::string_view::npos || body[li_start - 1] == '/') return {};
        const size_t li_end = body.find('<', li_start);
        body = body.substr(li_start + 1, li_end == std::string_view::npos ? std::string_view::npos : li_end - li_start - 1);
    } else if (body.find('<') != std::string_view::npos) {
        body = body.substr(0, body.find('<'));
    }
    const std::string text = XmlUnescape(body);
    return FromUtf8(ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::string_view AsText(ByteView v) { return {reinterpret_cast<const char*>(v.data()), v.size()}; }

bool XmpTitle(ByteView v, DocumentTitle& out) {
    const size_t at = Find(v, "<dc:title");
    if (at == std::string_view::npos) return false;
    // Each element is parsed within 64 KiB from where it starts; the author is only set when none
    // was found before.
    out.title = XmlElementText(AsText(v.from(at)).substr(0, 64 << 10), "dc:title");
    const size_t creator = Find(v, "<dc:creator");
    if (out.author.empty() && creator != std::string_view::npos)
        out.author = XmlElementText(AsText(v.from(creator)).substr(0, 64 << 10), "dc:creator");
    return !out.title.empty();
}

bool Inflate(ByteView in, uint32_t limit, std::string& out) {
    z_stream z{};
    // Negative window bits ask zlib for raw deflate, with no zlib header, as ZIP members are
    // stored.
    if (inflateInit2(&z, -15) != Z_OK) return false;
    out.assign(limit, '\0');
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(limit);
    const int rc = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    // Output is capped at limit: a member larger than that gives its first limit bytes, and the
    // Z_BUF_ERROR or Z_OK this returns still counts as success.
    return rc == Z_STREAM_END || rc == Z_BUF_ERROR || rc == Z_OK;
}

// Reads length bytes at offset of a stream that moves forward only, or
// back to its start.
class ForwardReader {
public:
    ForwardReader(Stream& stream, uint64_t size) : stream_(stream), size_(size) {}
    bool ReadAt(uint64_t offset, uint32_t length, std::string& out) {
        out.clear();
        if (offset >= size_) return false;
        // The length is clipped to the bytes the stream holds; a short read is returned as it
        // stands, and true only when something was read.
        length = uint32_t(std::min<uint64_t>(length, size_ - offset));
        // Reading behind the current position rewinds to the start first, since the stream goes no
        // other way back.
        if (offset < position_) {
            if (stream_.Seek(0, 0) != 0) return false;
            position_ = 0;
        }
        // The result of Seek is compared with offset as the new position; no seek happens when the
        // stream already stands there.
        if (offset > position_ && stream_.Seek(int64_t(offset), 0) != offset) return false;
        position_ = offset;
        out.resize(length);
        uint32_t got = 0;
        stream_.Read(out.data(), length, &got);
        out.resize(got);
        position_ += got;
        return got > 0;
    }

private:
    Stream& stream_;
    uint64_t size_;
    uint64_t position_ = 0;
};

ByteView View(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // ASCII case folding on unsigned bytes.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i]))) return false;
    return true;
}

}  // namespace

bool ParseId3v2(ByteView tag, DocumentTitle& out) {
    if (tag.size() < 10 || Find(tag.sub(0, 3), "ID3") != 0) return false;
    const uint8_t major = tag.u8(3);
    const uint8_t flags = tag.u8(5);
    if (major < 2 || major > 4) return false;
    const uint32_t size = SyncSafe(tag, 6);
    // The size is syncsafe, and the body is clipped to the bytes actually read.
    ByteView body = tag.sub(10, std::min<size_t>(size, tag.size() - 10));
    std::string plain;
    // With header flag 0x80 the body is copied with each FF 00 turned into FF before any frame is
    // parsed.
    if (flags & 0x80) {
        // Unsynchronised: every FF 00 stands for FF.
        for (size_t i = 0; i < body.size(); ++i) {
            plain += char(body.u8(i));
            if (body.u8(i) == 0xFF && body.u8(i + 1) == 0) ++i;
        }
        body = View(plain);
    }
    size_t at = 0;
    // With flag 0x40 an extended header comes first: its v3 size leaves out the four size bytes,
    // while its v4 syncsafe size includes them.
    if ((flags & 0x40) && major >= 3) at = major == 3 ? size_t(body.be32(0)) + 4 : SyncSafe(body, 0);
    const size_t header = major == 2 ? 6 : 10;
    // Frames run until padding (a zero byte) or too few bytes for a header: v2.2 has a 3-byte ID
    // and size, v3 a plain 32-bit size, v4 a syncsafe one.
    while (body.has_range(at, header) && body.u8(at) != 0) {
        const std::string_view id = AsText(body.sub(at, major == 2 ? 3 : 4));
        size_t length = major == 2 ? size_t(body.u8(at + 3)) << 16 | size_t(body.be16(at + 4))
                        : major == 3 ? body.be32(at + 4) : SyncSafe(body, at + 4);
        const uint16_t frame_flags = major == 2 ? 0 : body.be16(at + 8);
        ByteView frame = body.sub(at + header, length);
        if (frame.empty() && length != 0) frame = body.from(at + header);  // cut short by the read
        at += header + length;
        // Frames flagged compressed or encrypted are skipped; the bytes that other flags put
        // before the data are stepped over.
        bool skip = major == 3 ? (frame_flags & 0x00C0) != 0 : major == 4 && (frame_flags & 0x000C) != 0;
        if (major == 3 && (frame_flags & 0x0020)) frame = frame.from(1);
        if (major == 4 && (frame_flags & 0x0040)) frame = frame.from(1);
        if (major == 4 && (frame_flags & 0x0001)) frame = frame.from(4);
        if (skip) continue;
        if ((id == "TIT2" || id == "TT2") && out.title.empty()) out.title = Id3Text(frame);
        if ((id == "TPE1" || id == "TP1") && out.author.empty()) out.author = Id3Text(frame);
        // Parsing stops once both fields are filled.
        if (!out.title.empty() && !out.author.empty()) break;
    }
    return !out.title.empty();
}

bool ParseId3v1(ByteView tag, DocumentTitle& out) {
    // The last 128 bytes begin with "TAG", the title at byte 3 and the artist at 33, each in 30
    // NUL-padded bytes; only fields still empty are filled.
    if (tag.size() < 128 || Find(tag.sub(0, 3), "TAG") != 0) return false;
    const auto field = [&](size_t at) {
        ByteView v = tag.sub(at, 30);
        size_t n = 0;
        while (n < v.size() && v.u8(n) != 0) ++n;
        return FromLatin1(v.sub(0, n));
    };
    if (out.title.empty()) out.title = field(3);
    if (out.author.empty()) out.author = field(33);
    return !out.title.empty();
}

bool ParsePdfTitle(ByteView head, ByteView tail, DocumentTitle& out) {
    // The tail is searched before the head, and only the first region with an /Info reference
    // followed by two numbers is used.
    for (const ByteView& where : {tail, head}) {
        size_t at = FindLast(where, "/Info");
        if (at == std::string_view::npos) continue;
        at += 5;
        uint64_t number = 0, generation = 0;
        if (!ParseUnsigned(where, at, number) || !ParseUnsigned(where, at, generation)) continue;
        while (at < where.size() && PdfWhite(where.u8(at))) ++at;
        // A dictionary written directly after /Info is read there; otherwise the "N G obj" it
        // names is looked for in the tail, then in the head.
        if (where.u8(at) == '<' && where.u8(at + 1) == '<') {
            PdfInfoDictionary(where, at, out);  // written in place
        } else {
            for (const ByteView& holder : {tail, head}) {
                const size_t body = FindObject(holder, number, generation);
                if (body == std::string_view::npos) continue;
                PdfInfoDictionary(holder, body, out);
                break;
            }
        }
        break;
    }
    if (!out.title.empty()) return true;
    // Without a title, XMP's dc:title is tried; the author found so far is kept, and out is
    // replaced only when XMP yields a title.
    DocumentTitle xmp;
    xmp.author = out.author;
    if (XmpTitle(head, xmp) || XmpTitle(tail, xmp)) {
        out = xmp;
        return true;
    }
    return false;
}

bool ParseCoreProperties(std::string_view xml, DocumentTitle& out) {
    out.title = XmlElementText(xml, "dc:title");
    out.author = XmlElementText(xml, "dc:creator");
    return !out.title.empty();
}

bool ParseOfficeTitle(ByteView tail, uint64_t tail_offset, const ReadAt& read_at, DocumentTitle& out) {
    // The last end-of-central-directory record in the tail gives the directory's size at 12 and
    // its offset at 16.
    const size_t end_record = FindLast(tail, "PK\x05\x06");
    if (end_record == std::string_view::npos) return false;
    const ByteView eocd = tail.from(end_record);
    const uint32_t directory_size = eocd.le32(12);
    const uint64_t directory_offset = eocd.le32(16);
    if (directory_size == 0 || directory_size > kZipMaxDirectory) return false;
    std::string own;
    ByteView directory;
    // The directory is used from the tail when it lies wholly inside it; otherwise it is read
    // separately.
    if (directory_offset >= tail_offset && tail.has_range(size_t(directory_offset - tail_offset), directory_size)) {
        directory = tail.sub(size_t(directory_offset - tail_offset), directory_size);
    } else {
        if (!read_at(directory_offset, directory_size, own)) return false;
        directory = View(own);
    }
    constexpr std::string_view kCore = "docProps/core.xml";
    // Each central header has 46 fixed bytes, then its name, extra field and comment, whose
    // lengths sit at 28, 30 and 32.
    for (size_t at = 0; directory.has_range(at, 46) && directory.le32(at) == 0x02014b50;) {
        const uint16_t method = directory.le16(at + 10);
        const uint32_t packed = directory.le32(at + 20);
        const uint32_t unpacked = directory.le32(at + 24);
        const uint16_t name_length = directory.le16(at + 28);
        const size_t next = at + 46 + name_length + directory.le16(at + 30) + directory.le16(at + 32);
        if (AsText(directory.sub(at + 46, name_length)) == kCore) {
            if (packed > kZipMaxMember || (method != 0 && method != 8)) return false;
            const uint64_t local = directory.le32(at + 42);
            std::string header;
            if (!read_at(local, 30, header) || View(header).le32(0) != 0x04034b50) return false;
            // The local header's own name and extra lengths place the data: a header at 1000 with
            // a 17-byte name and no extra gives data at 1047.
            const uint64_t data = local + 30 + View(header).le16(26) + View(header).le16(28);
            std::string member;
            if (!read_at(data, packed, member)) return false;
            std::string xml;
            if (method == 0) xml = std::move(member);
            else if (!Inflate(View(member), std::min<uint32_t>(std::max<uint32_t>(unpacked, 4096), kZipMaxMember), xml))
                return false;
            return ParseCoreProperties(xml, out);
        }
        at = next;
    }
    return false;
}

bool HasTitleSource(std::string_view extension) {
    for (std::string_view known : {"mp3", "pdf", "docx", "xlsx", "pptx"})
        if (EqualsNoCase(extension, known)) return true;
    return false;
}

DocumentTitle ReadDocumentTitle(Stream& stream, uint64_t size, std::string_view extension) {
    DocumentTitle title;
    ForwardReader reader(stream, size);
    std::string head, tail;
    if (EqualsNoCase(extension, "mp3")) {
        // An ID3v2 tag with both fields ends the search; otherwise the ID3v1 tag fills whatever is
        // still empty.
        if (reader.ReadAt(0, kId3Head, head) && ParseId3v2(View(head), title) && !title.author.empty())
            return title;
        if (size >= 128 && reader.ReadAt(size - 128, 128, tail)) ParseId3v1(View(tail), title);
    } else if (EqualsNoCase(extension, "pdf")) {
        if (!reader.ReadAt(0, kPdfChunk, head)) return title;
        // The tail never overlaps the head: at 700 KiB it starts at 512 KiB and holds 188 KiB, at
        // 2 MiB it starts at 1.5 MiB; a file no larger than the chunk uses its head for both.
        if (size > kPdfChunk) reader.ReadAt(size - std::min<uint64_t>(size - kPdfChunk, kPdfChunk), kPdfChunk, tail);
        ParsePdfTitle(View(head), tail.empty() ? View(head) : View(tail), title);
    } else if (HasTitleSource(extension)) {
        // The last 64 KiB, or the whole file when smaller.
        const uint64_t tail_offset = size > kZipTail ? size - kZipTail : 0;
        if (!reader.ReadAt(tail_offset, kZipTail, tail)) return title;
        // Most packages a card holds are small: their tail is all of them.
        ParseOfficeTitle(View(tail), tail_offset,
                         [&](uint64_t offset, uint32_t length, std::string& out) {
                             // Reads that fall inside the tail are served from it (an offset just
                             // at its end with length 0 included); others go to the stream,
                             // rewinding if they lie behind.
                             if (offset >= tail_offset && offset - tail_offset <= tail.size()) {
                                 const size_t at = size_t(offset - tail_offset);
                                 if (length <= tail.size() - at) {
                                     out.assign(tail, at, length);
                                     return true;
                                 }
                             }
                             return reader.ReadAt(offset, length, out);
                         },
                         title);
    }
    return title;
}

}  // namespace kolvex
