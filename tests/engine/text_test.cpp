// SPDX-License-Identifier: GPL-3.0-or-later
// UTF-16 to UTF-8 as listings convert names: every encoded length, pairs,
// lone surrogates, and appending to text already there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"

namespace kolvex::test {
namespace {

TEST(Text, Utf16ToUtf8) {
    struct Case {
        std::u16string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {u"", ""},
        {u"photo 01.txt", "photo 01.txt"},
        {u"\u00e9t\u00e9", "\xc3\xa9t\xc3\xa9"},
        {u"\u0444\u043e\u0442\u043e", "\xd1\x84\xd0\xbe\xd1\x82\xd0\xbe"},
        {u"\u20ac\uffff", "\xe2\x82\xac\xef\xbf\xbf"},
        {u"\U0001F4F7.jpg", "\xf0\x9f\x93\xb7.jpg"},
        // Unpaired halves, at either end and reversed.
        {std::u16string(1, char16_t(0xD83D)), "\xef\xbf\xbd"},
        {std::u16string(1, char16_t(0xDCF7)) + u"a", "\xef\xbf\xbd" "a"},
        {std::u16string{char16_t(0xDCF7), char16_t(0xD83D)}, "\xef\xbf\xbd\xef\xbf\xbd"},
        // The worst case: three bytes for every unit.
        {std::u16string(100, char16_t(0xFFFD)), [] {
             std::string s;
             for (int i = 0; i < 100; ++i) s += "\xef\xbf\xbd";
             return s;
         }()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf16ToUtf8(c.in), c.out);
        std::string appended = "before\\";
        AppendUtf16AsUtf8(appended, c.in);
        EXPECT_EQ(appended, "before\\" + c.out);
    }
}

}  // namespace
}  // namespace kolvex::test
