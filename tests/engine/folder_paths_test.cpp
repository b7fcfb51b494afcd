// SPDX-License-Identifier: GPL-3.0-or-later
// The shared store of folder paths: the two styles, the cap, folders
// without a name, and paths that stay where they were handed out.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "contract/folder_paths.h"
#include "kolvex.h"
#include "platform/limit_notes.h"

namespace {

using kolvex::FolderPaths;

TEST(FolderPaths, StylesAndNamelessFolders) {
    struct Case {
        FolderPaths::Style style;
        std::vector<std::u16string> names;  // outermost first
        std::u16string shown;
    };
    const std::vector<Case> cases = {
        {FolderPaths::Style::Leading, {u"DCIM", u"100CANON"}, u"\\DCIM\\100CANON"},
        {FolderPaths::Style::Relative, {u"docs", u"old"}, u"docs\\old"},
        {FolderPaths::Style::Relative, {}, u""},
        // A nameless folder shows its parent's path; one below it still
        // gets its separator.
        {FolderPaths::Style::Relative, {u"x", u""}, u"x"},
        {FolderPaths::Style::Relative, {u"", u"b"}, u"\\b"},
        {FolderPaths::Style::Relative, {u"x", u"", u"y"}, u"x\\\\y"},
        {FolderPaths::Style::Relative, {u"", u""}, u""},
        {FolderPaths::Style::Leading, {u"x", u""}, u"\\x\\"},
    };
    for (const Case& c : cases) {
        FolderPaths one(c.style), nested(c.style);
        uint32_t at = FolderPaths::kRoot;
        for (const std::u16string& name : c.names) at = one.Enter(at, name);
        EXPECT_EQ(one.wide(at), c.shown);
        EXPECT_EQ(one.utf8(at).size(), c.shown.size());
        const uint32_t all = nested.EnterNested(FolderPaths::kRoot, c.names.size(),
                                                [&](size_t i) -> std::u16string_view { return c.names[i]; });
        EXPECT_EQ(nested.wide(all), c.shown);
    }
}

// Past the cap a folder and all below it show the deepest path that fits,
// even when a later, shorter name would fit again; the limit is noted.
TEST(FolderPaths, CapKeepsTheDeepestPathThatFits) {
    for (const FolderPaths::Style style : {FolderPaths::Style::Leading, FolderPaths::Style::Relative}) {
        std::atomic<uint32_t> notes{0};
        kolvex::LimitNotes scope(notes);
        FolderPaths paths(style, 20);
        const std::vector<std::u16string> names = {u"aaaaaa", u"bbbbbb", u"cccccccccccc", u"d", u"e"};
        std::vector<uint32_t> chain;
        uint32_t at = FolderPaths::kRoot;
        for (const std::u16string& name : names) chain.push_back(at = paths.Enter(at, name));
        const std::u16string fits = style == FolderPaths::Style::Leading ? u"\\aaaaaa\\bbbbbb" : u"aaaaaa\\bbbbbb";
        EXPECT_EQ(paths.wide(chain[1]), fits);
        for (size_t i = 2; i < chain.size(); ++i) {
            EXPECT_EQ(paths.wide(chain[i]), fits) << i;
            EXPECT_TRUE(paths.capped(chain[i]));
            EXPECT_EQ(paths.name(chain[i]), names[i]);
            EXPECT_EQ(paths.parent(chain[i]), chain[i - 1]);
        }
        EXPECT_NE(notes.load() & KOLVEX_LIMIT_PATH_LENGTH, 0u);
        FolderPaths nested(style, 20);
        const uint32_t all = nested.EnterNested(FolderPaths::kRoot, names.size(),
                                                [&](size_t i) -> std::u16string_view { return names[i]; });
        EXPECT_EQ(nested.wide(all), fits);
        EXPECT_EQ(nested.name(all), u"e");
    }
}

// The text handed out for a folder does not move while others are added.
TEST(FolderPaths, HandedOutPathsStayPut) {
    FolderPaths paths(FolderPaths::Style::Leading);
    const uint32_t first = paths.Enter(FolderPaths::kRoot, u"first");
    const char16_t* wide = paths.wide(first).c_str();
    const char* utf8 = paths.utf8(first).c_str();
    uint32_t at = first;
    for (int i = 0; i < 100000; ++i) at = paths.Enter(i % 3 ? at : first, u"n");
    EXPECT_EQ(paths.wide(first).c_str(), wide);
    EXPECT_EQ(paths.utf8(first).c_str(), utf8);
    EXPECT_EQ(std::u16string(wide), u"\\first");
    EXPECT_EQ(paths.wide(uint32_t(paths.size()) + 5), u"");  // not a folder: the root
}

}  // namespace
