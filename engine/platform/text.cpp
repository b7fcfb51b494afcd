// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/text.h"

#include <iconv.h>

#include <cstdlib>
#include <cwctype>
#include <locale.h>
#include <unordered_map>

namespace kolvex {

namespace {

// One code point as UTF-8 at p; returns the end. c is at most U+10FFFF and
// no surrogate.
char* EncodeUtf8(char* p, char32_t c) {
    // One to four bytes by range, with cut-offs at 0x80, 0x800 and 0x10000; the lead byte's high
    // bits give the count.
    if (c < 0x80) {
        *p++ = char(c);
    } else if (c < 0x800) {
        *p++ = char(0xC0 | c >> 6);
        *p++ = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *p++ = char(0xE0 | c >> 12);
        *p++ = char(0x80 | (c >> 6 & 0x3F));
        *p++ = char(0x80 | (c & 0x3F));
    } else {
        *p++ = char(0xF0 | c >> 18);
        *p++ = char(0x80 | (c >> 12 & 0x3F));
        *p++ = char(0x80 | (c >> 6 & 0x3F));
        *p++ = char(0x80 | (c & 0x3F));
    }
    return p;
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    AppendUtf16AsUtf8(out, text);
    return out;
}

void AppendUtf16AsUtf8(std::string& out, std::u16string_view text) {
    // Sized once for the worst case (three bytes a unit; a pair's four
    // bytes come from two units) and cut back: listings convert a name or a
    // path per file.
    const size_t start = out.size();
    // A unit costs at most three bytes and a pair four from two units, so the writes through p
    // stay within 3 * size bytes.
    out.resize(start + 3 * text.size());
    // Taken after the resize, which may move the storage.
    char* const base = out.data();
    char* p = base + start;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c < 0x80) {
            *p++ = char(c);
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and both units
            // are consumed.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A lone high or low surrogate becomes U+FFFD, three bytes.
            c = 0xFFFD;
        }
        p = EncodeUtf8(p, c);
    }
    out.resize(size_t(p - base));
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    char bytes[4];
    out.append(bytes, size_t(EncodeUtf8(bytes, c) - bytes));
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    // Never more units than bytes: only a four-byte sequence yields two units.
    out.reserve(text.size());
    size_t i = 0;
    auto cont = [&](size_t k) {
        return k < text.size() && (uint8_t(text[k]) & 0xC0) == 0x80;
    };
    while (i < text.size()) {
        uint8_t b = uint8_t(text[i]);
        uint32_t c = 0xFFFD;
        // An invalid lead byte or a missing continuation consumes one byte only, so the bytes
        // after it are decoded afresh.
        size_t n = 1;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0 && cont(i + 1)) {
            c = (b & 0x1Fu) << 6 | (uint8_t(text[i + 1]) & 0x3Fu);
            n = 2;
            // Overlong forms are refused but consume their bytes: C0 80 decodes to 0 and gives one
            // U+FFFD for two bytes.
            if (c < 0x80) c = 0xFFFD;
        } else if ((b & 0xF0) == 0xE0 && cont(i + 1) && cont(i + 2)) {
            c = (b & 0x0Fu) << 12 | (uint8_t(text[i + 1]) & 0x3Fu) << 6 |
                (uint8_t(text[i + 2]) & 0x3Fu);
            n = 3;
            // Surrogates written as UTF-8 are refused too.
            if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        } else if ((b & 0xF8) == 0xF0 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
            c = (b & 0x07u) << 18 | (uint8_t(text[i + 1]) & 0x3Fu) << 12 |
                (uint8_t(text[i + 2]) & 0x3Fu) << 6 | (uint8_t(text[i + 3]) & 0x3Fu);
            n = 4;
            // A four-byte form past U+10FFFF, such as F4 90 80 80 (0x110000), is refused.
            if (c < 0x10000 || c > 0x10FFFF) c = 0xFFFD;
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            // Split into a pair: 0x1F600 - 0x10000 = 0xF600 gives D83D and DE00.
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
        i += n;
    }
    return out;
}

size_t Utf16Length(const char16_t* text) {
    if (!text) return 0;
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

namespace {

// Decodes one byte of the code page with iconv; U+FFFD when it has no mapping.
char16_t DecodeByte(iconv_t cd, uint8_t byte) {
    char in[1] = {char(byte)};
    char16_t out[2] = {0, 0};
    char* ip = in;
    size_t il = 1;
    char* op = reinterpret_cast<char*>(out);
    size_t ol = sizeof(out);
    // Resets the converter's shift state, so each byte decodes on its own.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // ol is 2 only when exactly one unit was written; no output, or a surrogate pair, yields
    // U+FFFD.
    if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1) || ol != 2) return 0xFFFD;
    return out[0];
}

}  // namespace

CodePage::CodePage(int number) : number_(number) {
    for (int b = 0; b < 256; ++b) {
        // Defaults: each byte maps to the code unit of the same value and only ASCII letters are
        // upper-cased; they stay so if no converter opens.
        to_unicode_[size_t(b)] = char16_t(b);
        upper_[size_t(b)] = uint8_t(b >= 'a' && b <= 'z' ? b - 32 : b);
    }
    std::string name = "CP" + std::to_string(number);
    iconv_t cd = iconv_open("UTF-16LE", name.c_str());
    if (cd == iconv_t(-1)) {
        cd = iconv_open("UTF-16LE", "CP437");
        // number() then reports 437, the page actually used.
        number_ = 437;
    }
    if (cd == iconv_t(-1)) return;
    // Only the upper half is decoded; the lower half stays ASCII.
    for (int b = 0x80; b < 256; ++b) to_unicode_[size_t(b)] = DecodeByte(cd, uint8_t(b));
    iconv_close(cd);

    // Upper-case the code page's own letters: a byte whose character has an
    // upper-case form that the code page also holds.
    std::unordered_map<char16_t, uint8_t> back;
    // emplace keeps the first byte for a character that several bytes decode to, such as U+FFFD.
    for (int b = 0x80; b < 256; ++b) back.emplace(to_unicode_[size_t(b)], uint8_t(b));
    // A fixed UTF-8 locale keeps towupper independent of the process locale; without it, only
    // ASCII letters are upper-cased.
    locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    if (loc) {
        for (int b = 0x80; b < 256; ++b) {
            char16_t u = char16_t(towupper_l(wint_t(to_unicode_[size_t(b)]), loc));
            auto it = back.find(u);
            // Bytes whose upper-case form the page lacks keep their own value.
            if (it != back.end()) upper_[size_t(b)] = it->second;
        }
        freelocale(loc);
    }
}

std::u16string CodePage::ToUtf16(std::string_view bytes) const {
    std::u16string out;
    out.reserve(bytes.size());
    for (char c : bytes) out += to_unicode_[uint8_t(c)];
    return out;
}

std::string CodePage::FromUtf16(std::u16string_view text) const {
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        if (c < 0x80) {
            out += char(c);
            continue;
        }
        char mapped = '_';
        // A linear search of the upper half, where the first matching byte wins; the output has
        // one byte per UTF-16 unit.
        for (int b = 0x80; b < 256; ++b) {
            if (to_unicode_[size_t(b)] == c) {
                mapped = char(b);
                break;
            }
        }
        out += mapped;
    }
    return out;
}

std::string CodePage::ToUpper(std::string_view bytes) const {
    std::string out(bytes);
    for (char& c : out) c = char(upper_[uint8_t(c)]);
    return out;
}

}  // namespace kolvex
