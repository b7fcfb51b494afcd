// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kolvex.h"
#include "recognisers/file_type_table.h"
#include "recognisers/format_registry.h"

namespace kolvex::test {
namespace {

// The table is the one description of a format: no extension names two
// formats, every choice and group is one a caller knows, and what the C
// interface hands out is the table's.
TEST(FormatRegistry, OneEntryPerFormatAndTheInterfaceShowsIt) {
    const std::set<std::string> families = {"jpeg", "png", "bmp", "gif", "tiff", "psd", "raw", "doc",
                                            "rtf",  "xls", "ppt", "pdf", "txt", "avi", "mp4", "mkv",
                                            "mp3",  "zip", "7z",  "html", "xml", "php", ""};
    std::map<std::string, std::string> owner;
    ASSERT_EQ(KolvexGetFormatCount(), Formats().size());
    for (uint32_t i = 0; i < KolvexGetFormatCount(); ++i) {
        const FormatEntry& entry = Formats()[i];
        KolvexFormat shown{};
        ASSERT_TRUE(KolvexGetFormat(i, &shown));
        EXPECT_EQ(std::string(shown.extensions), std::string(entry.extensions));
        EXPECT_EQ(shown.group, int32_t(entry.group));
        EXPECT_TRUE(families.count(shown.family)) << shown.name << ": " << shown.family;
        EXPECT_GE(shown.group, KOLVEX_GROUP_IMAGES);
        EXPECT_LE(shown.group, KOLVEX_GROUP_OTHER);
        std::string list = shown.extensions;
        for (size_t at = 0; at <= list.size();) {
            const size_t blank = std::min(list.find(' ', at), list.size());
            const std::string ext = list.substr(at, blank - at);
            EXPECT_FALSE(ext.empty()) << shown.name;
            for (char c : ext) EXPECT_FALSE(c >= 'a' && c <= 'z') << ext;
            const auto [it, fresh] = owner.emplace(ext, shown.name);
            EXPECT_TRUE(fresh) << ext << " in " << shown.name << " and " << it->second;
            at = blank + 1;
        }
        EXPECT_EQ(FormatOfExtension(ScanExtension(entry)), &entry) << shown.name;
    }
    KolvexFormat none{};
    EXPECT_FALSE(KolvexGetFormat(KolvexGetFormatCount(), &none));
    EXPECT_FALSE(KolvexGetFormat(0, nullptr));
    // The file-type table is the formats' signatures: JPEG first, and an
    // extension finds the rows of its format.
    ASSERT_NE(FileTypeTable::Entry(0), nullptr);
    EXPECT_TRUE(FileTypeTable::EntryHasExtension(0, "jpeg"));
    EXPECT_EQ(FileTypeTable::EntriesForExtension("tif").size(), 2u);
    EXPECT_EQ(FileTypeTable::EntriesForExtension("gif").size(), 2u);
    // The lookup by extension gives what a walk of every row gives, in
    // either case; no row has an extension it does not list.
    std::vector<std::string> asked = {"", "txt", "JP", "JPGX", "JPG JPE", "tif "};
    for (size_t i = 0; const FileTypeEntry* e = FileTypeTable::Entry(i); ++i) {
        std::string_view list = e->extensions;
        for (size_t blank; !list.empty(); list.remove_prefix(blank == list.npos ? list.size() : blank + 1)) {
            blank = list.find(' ');
            std::string ext(list.substr(0, blank));
            asked.push_back(ext);
            for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
            asked.push_back(ext);
        }
    }
    for (const std::string& ext : asked) {
        std::vector<size_t> walked;
        for (size_t i = 0; FileTypeTable::Entry(i); ++i)
            if (FileTypeTable::EntryHasExtension(i, ext)) walked.push_back(i);
        EXPECT_EQ(FileTypeTable::EntriesForExtension(ext), walked) << ext;
    }
}

}  // namespace
}  // namespace kolvex::test
