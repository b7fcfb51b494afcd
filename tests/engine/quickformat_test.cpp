// SPDX-License-Identifier: GPL-3.0-or-later
// Quick-formatted FAT volumes (tools/make-quickformat-fixtures): the old
// folders are found in the data area and their files listed by name under
// "\$Orphans\FolderN" (the top folder's own name went with the old root),
// then restored byte for byte. tsk_recover gets the same 7 files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kolvex.h"
#include "test_support.h"

namespace {

using namespace kolvex::test;
namespace fs = std::filesystem;

class QuickFormatted : public ::testing::TestWithParam<const char*> {};

TEST_P(QuickFormatted, OldFoldersAreFoundWithTheirFiles) {
    if (FixturesDir().empty()) GTEST_SKIP() << "KOLVEX_FIXTURES_DIR is not set";
    const std::string image = FixturesDir() + "/quickformat/" + GetParam() + ".img";
    ASSERT_TRUE(fs::exists(image)) << "run tools/make-quickformat-fixtures";
    const auto manifest = ReadTsv(fs::path(image).replace_extension(".tsv").string());
    ASSERT_EQ(manifest.size(), 7u);

    KolvexHandle h = FindErasedFiles(ToU16(image).c_str(), KOLVEX_MODE_ALL);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(GetFoundFilesCount(h), 7);
    struct Listed {
        std::string below;  // the path below the orphan folder, with the name
        uint8_t state;
        uint32_t index;
    };
    std::vector<Listed> listed;
    std::map<std::string, std::string> folder_of_top;  // manifest's top -> FolderN
    for (int32_t i = 0; i < 7; ++i) {
        FoundFileInfo info{};
        info.struct_size = KOLVEX_FOUND_FILE_INFO_SIZE;
        info.request = KOLVEX_INFO_NAMES | KOLVEX_INFO_STATE;
        ASSERT_NE(GetFileInfo(h, uint32_t(i), &info), 0);
        const std::string path = ToUtf8(U16(info.path_wide)) + "\\" + ToUtf8(U16(info.long_name));
        const std::string prefix = "\\$Orphans\\Folder";
        ASSERT_EQ(path.rfind(prefix, 0), 0u) << path;
        const size_t cut = path.find('\\', prefix.size());
        listed.push_back({path.substr(0, cut) + "|" + path.substr(cut + 1), info.state, uint32_t(i)});
    }
    TempDir out;
    for (const TsvRow& row : manifest) {
        SCOPED_TRACE(row.at("top") + "\\" + row.at("rest"));
        const Listed* hit = nullptr;
        for (const Listed& l : listed)
            if (l.below.substr(l.below.find('|') + 1) == row.at("rest")) hit = &l;
        ASSERT_NE(hit, nullptr);
        // Files of one old folder share its orphan folder.
        const std::string folder = hit->below.substr(0, hit->below.find('|'));
        auto [it, fresh] = folder_of_top.emplace(row.at("top"), folder);
        EXPECT_EQ(it->second, folder);
        EXPECT_EQ(hit->state, KOLVEX_STATE_INTACT);
        const std::string target = out / std::to_string(hit->index);
        ASSERT_TRUE(RestoreErasedFile(h, hit->index, ToU16(target).c_str()));
        EXPECT_EQ(FileMd5(target), row.at("md5"));
    }
    EXPECT_EQ(folder_of_top.size(), 2u);
    CloseErasedFiles(h);

    // Without the deleted-folder flag no search is made.
    KolvexHandle live_only = FindErasedFiles(ToU16(image).c_str(), KOLVEX_RECURSE_LIVE_DIRS | KOLVEX_TRACK_CLUSTERS);
    ASSERT_NE(live_only, nullptr);
    EXPECT_EQ(GetFoundFilesCount(live_only), 0);
    CloseErasedFiles(live_only);
}

INSTANTIATE_TEST_SUITE_P(MkfsFat, QuickFormatted, ::testing::Values("quick16", "quick32", "quick32big"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
