// SPDX-License-Identifier: GPL-3.0-or-later
// Text conversions: UTF-16 <-> UTF-8, and the 8-bit code page of FAT short
// names through iconv.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kolvex {

// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// The same appended to out, whose storage is reused.
void AppendUtf16AsUtf8(std::string& out, std::u16string_view text);

// One code point as UTF-8; surrogates and values past U+10FFFF become U+FFFD.
void AppendUtf8(std::string& out, char32_t c);
// Invalid sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
// Length of a zero-terminated UTF-16 string; 0 for null.
size_t Utf16Length(const char16_t* text);

// An 8-bit code page (437 by default) as two lookup tables built once.
class CodePage {
public:
    explicit CodePage(int number = 437);
    int number() const { return number_; }

    std::u16string ToUtf16(std::string_view bytes) const;
    // Characters the code page lacks become '_'.
    std::string FromUtf16(std::u16string_view text) const;
    // ASCII letters and the code page's own letters.
    std::string ToUpper(std::string_view bytes) const;

private:
    int number_;
    std::array<char16_t, 256> to_unicode_{};
    std::array<uint8_t, 256> upper_{};
};

}  // namespace kolvex
