// SPDX-License-Identifier: GPL-3.0-or-later
// The text measure: where text ends and what it holds, the same whether the
// bytes come in one piece or in pieces of any size the scan reads.
#include <gtest/gtest.h>

#include <string>

#include "recognisers/text_plugin.h"

namespace kolvex::test {
namespace {

TextPlugin::Measure MeasureInPieces(const std::string& s, size_t piece) {
    TextPlugin::Measure m;
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    while (!m.ended && m.length < s.size()) {
        const uint64_t at = m.length;
        TextPlugin::Continue(p + at, std::min<size_t>(piece, s.size() - at), m);
        if (m.length == at) break;
    }
    return m;
}

TEST(TextMeasure, EndsAtTheFirstByteTextDoesNotHold) {
    const std::string line = "The quick brown fox\tjumps over the lazy dog.\r\n";  // 46 bytes, 10 blanks
    struct Case {
        const char* what;
        std::string bytes;
        uint64_t length, spaces;
        bool ended, eight_bit, utf8;
    };
    const Case cases[] = {
        {"lines to the end", line + line + line, 138, 30, false, false, false},
        {"a NUL past the first word", line + line + std::string(1, '\0') + line, 92, 20, true, false, false},
        {"DEL", "abcdefgh\x7Fxyz", 8, 0, true, false, false},
        {"form feed and vertical tab", "page\fone\vtwo", 8, 0, true, false, false},
        {"UTF-8 to the end", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE2\x82\xAC 12345678", 25, 2, false, false, true},
        {"a broken sequence ends UTF-8", "\xD0\x9F\xD1\x80 caf\xE9 au lait", 8, 1, true, false, true},
        {"a code page before any sequence", "caf\xE9 au lait \xD0\x9F and more text", 29, 6, false, true, false},
        {"overlong and surrogate forms", "ok \xE0\x80\xAF \xED\xA0\x80", 10, 2, false, true, false},
        {"a stop after code-page words", "\xE9\xE8\xE0\xF9\xE9\xE8\xE0\xF9 words\x01tail", 14, 1, true, true, false},
    };
    for (const Case& c : cases) {
        // Pieces below four bytes cannot hold a whole sequence of four.
        for (size_t piece : {c.bytes.size() + 1, size_t(4), size_t(5), size_t(7), size_t(8), size_t(9), size_t(64)}) {
            const TextPlugin::Measure m = MeasureInPieces(c.bytes, piece);
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
            EXPECT_EQ(m.length, c.length);
            EXPECT_EQ(m.spaces, c.spaces);
            EXPECT_EQ(m.ended, c.ended);
            EXPECT_EQ(m.eight_bit, c.eight_bit);
            EXPECT_EQ(m.utf8, c.utf8);
        }
    }
}

}  // namespace
}  // namespace kolvex::test
