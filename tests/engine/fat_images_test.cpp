// SPDX-License-Identifier: GPL-3.0-or-later
// End-to-end runs of the C interface on FAT volumes made by mkfs.fat and
// mtools (tools/make-fat-fixtures) and on third-party images of the corpus:
// what a fast scan lists, the states it reports, the bytes a restore writes,
// and that the source image is never changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kolvex.h"
#include "test_support.h"

namespace {

using namespace kolvex::test;
namespace fs = std::filesystem;

struct Record {
    uint32_t index = 0;
    std::u16string where;  // directory path + "\" + long name, as listed
    uint64_t size = 0;
    uint8_t state = 0;
    int bits = 0;
};

class Listing {
public:
    Listing(const std::string& image, int32_t mode)
        : handle_(FindErasedFiles(ToU16(image).c_str(), mode)) {}
    ~Listing() { CloseErasedFiles(handle_); }
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;

    KolvexHandle handle() const { return handle_; }

    std::vector<Record> Records() const {
        std::vector<Record> out;
        const int32_t count = GetFoundFilesCount(handle_);
        for (int32_t i = 0; i < count; ++i) {
            FoundFileInfo info{};
            info.struct_size = KOLVEX_FOUND_FILE_INFO_SIZE;
            info.request = KOLVEX_INFO_NAMES | KOLVEX_INFO_STATE;
            Record r;
            r.index = uint32_t(i);
            r.bits = GetFileInfo(handle_, r.index, &info);
            r.where = U16(info.path_wide) + u"\\" + U16(info.long_name);
            r.size = uint64_t(info.size_high) << 32 | info.size_low;
            r.state = info.state;
            out.push_back(r);
        }
        return out;
    }

    // Restores record index into dir and returns the written bytes' MD5, or
    // "failed" when the engine reports failure.
    std::string RestoreMd5(uint32_t index, const TempDir& dir, uint64_t* written = nullptr) const {
        const std::string target = dir / ("restored-" + std::to_string(index));
        if (!RestoreErasedFile(handle_, index, ToU16(target).c_str())) return "failed";
        if (written) *written = fs::file_size(target);
        return FileMd5(target);
    }

private:
    KolvexHandle handle_;
};

char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

// "?" in pattern stands for any one character: a deleted entry without a
// long name keeps 0xE5 in place of its first character.
bool Matches(std::u16string_view pattern, std::u16string_view name, bool ignore_case) {
    if (pattern.size() != name.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        if (pattern[i] == u'?') continue;
        if (ignore_case ? FoldAscii(pattern[i]) != FoldAscii(name[i]) : pattern[i] != name[i])
            return false;
    }
    return true;
}

std::string Show(const std::vector<Record>& records) {
    std::string s;
    for (const Record& r : records)
        s += "  " + ToUtf8(r.where) + " size " + std::to_string(r.size) + " state " +
             std::to_string(r.state) + "\n";
    return s;
}

std::string FixtureImage(const std::string& name) {
    const std::string dir = FixturesDir();
    return dir.empty() ? std::string() : dir + "/fat/" + name + ".img";
}

#define REQUIRE_FIXTURE(image)                                                        \
    do {                                                                              \
        if (FixturesDir().empty()) GTEST_SKIP() << "KOLVEX_FIXTURES_DIR is not set";  \
        ASSERT_TRUE(fs::exists(image)) << image << " missing: run tools/make-fat-fixtures"; \
    } while (0)

class FatImages : public ::testing::TestWithParam<const char*> {};

// Every deleted file of the manifest is listed once, with its name, size and
// state; intact ones come back byte for byte; nothing else is listed.
TEST_P(FatImages, ListsAndRestoresEveryDeletedFile) {
    const std::string image = FixtureImage(GetParam());
    REQUIRE_FIXTURE(image);
    const std::string before = FileMd5(image);
    const auto manifest = ReadTsv(fs::path(image).replace_extension(".manifest.tsv").string());
    ASSERT_FALSE(manifest.empty());

    TempDir out;
    {
        Listing listing(image, KOLVEX_MODE_ALL);
        ASSERT_NE(listing.handle(), nullptr) << "error " << KolvexGetLastError();
        const std::vector<Record> records = listing.Records();
        std::vector<bool> claimed(records.size(), false);
        size_t expected = 0;
        for (const TsvRow& row : manifest) {
            if (row.at("listed") == "-") continue;
            ++expected;
            const std::u16string pattern = ToU16(row.at("listed"));
            const uint64_t size = std::stoull(row.at("size"));
            size_t found = records.size();
            for (size_t i = 0; i < records.size(); ++i)
                if (!claimed[i] && Matches(pattern, records[i].where, false) &&
                    records[i].size == size) {
                    found = i;
                    break;
                }
            ASSERT_LT(found, records.size())
                << row.at("listed") << " not listed; records:\n" << Show(records);
            claimed[found] = true;
            const Record& r = records[found];
            SCOPED_TRACE(row.at("path"));
            EXPECT_EQ(r.bits, KOLVEX_INFO_NAMES | KOLVEX_INFO_STATE);
            EXPECT_EQ(std::to_string(r.state), row.at("state"));
            const std::string md5 = listing.RestoreMd5(r.index, out);
            if (row.at("state") == "1") {
                EXPECT_EQ(md5, row.at("md5"));
            } else {
                // Taken clusters hold other files' bytes now: what can be read
                // is written, but never called the file.
                EXPECT_EQ(md5, "failed");
                EXPECT_EQ(KolvexGetLastError(), uint32_t(KOLVEX_ERROR_FILE_CORRUPT));
            }
        }
        EXPECT_EQ(records.size(), expected) << "records:\n" << Show(records);
    }
    EXPECT_EQ(FileMd5(image), before) << "the source image was changed";
}

// fatcase: lower-case 8.3 names, which mtools stores with the case flags.
INSTANTIATE_TEST_SUITE_P(MadeByMtools, FatImages,
                         ::testing::Values("fat12", "fat16", "fat32", "fatcase"),
                         [](const auto& info) { return std::string(info.param); });

// The mode flags decide which directories are walked and whether states are
// computed. FAT12 image: 3 deleted files in the root, 2 in the live DOCS,
// 4 in the deleted TRASH tree.
TEST(FatImagesModes, FlagsChooseWhatIsWalked) {
    const std::string image = FixtureImage("fat12");
    REQUIRE_FIXTURE(image);
    struct Case {
        int32_t mode;
        size_t records;
        int bits;
    };
    const Case cases[] = {
        {0, 3, KOLVEX_INFO_NAMES},
        {KOLVEX_RECURSE_LIVE_DIRS, 5, KOLVEX_INFO_NAMES},
        {KOLVEX_RECURSE_DELETED_DIRS, 7, KOLVEX_INFO_NAMES},
        {KOLVEX_RECURSE_LIVE_DIRS | KOLVEX_RECURSE_DELETED_DIRS, 9, KOLVEX_INFO_NAMES},
        {KOLVEX_TRACK_CLUSTERS, 3, KOLVEX_INFO_NAMES | KOLVEX_INFO_STATE},
        {KOLVEX_MODE_ALL, 9, KOLVEX_INFO_NAMES | KOLVEX_INFO_STATE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        Listing listing(image, c.mode);
        ASSERT_NE(listing.handle(), nullptr);
        const auto records = listing.Records();
        EXPECT_EQ(records.size(), c.records) << Show(records);
        for (const Record& r : records) {
            EXPECT_EQ(r.bits, c.bits);
            const bool in_live_dir = r.where.starts_with(u"\\DOCS\\");
            const bool in_deleted_dir = Matches(u"\\?RASH", r.where.substr(0, 6), false);
            if (!(c.mode & KOLVEX_RECURSE_LIVE_DIRS)) {
                EXPECT_FALSE(in_live_dir) << ToUtf8(r.where);
            }
            if (!(c.mode & KOLVEX_RECURSE_DELETED_DIRS)) {
                EXPECT_FALSE(in_deleted_dir) << ToUtf8(r.where);
            }
        }
    }
}

// Deleted camera JPEGs give their EXIF block and thumbnail, also the one
// whose first cluster lost its high word and has to be found by content.
TEST(FatImagesExif, DeletedJpegsCarryExif) {
    const std::string image = FixtureImage("fat32");
    REQUIRE_FIXTURE(image);
    Listing listing(image, KOLVEX_MODE_ALL);
    ASSERT_NE(listing.handle(), nullptr);
    const std::u16string jpegs[] = {u"\\DCIM\\100CANON\\?MG_0002.JPG", u"\\HIGH\\?IGH.JPG",
                                    u"\\HIGH\\?EEPHI.JPG", u"\\Отпуск\\Закат.jpg"};
    const auto records = listing.Records();
    for (const std::u16string& name : jpegs) {
        SCOPED_TRACE(ToUtf8(name));
        const Record* r = nullptr;
        for (const Record& rec : records)
            if (Matches(name, rec.where, false)) r = &rec;
        ASSERT_NE(r, nullptr) << Show(records);
        FoundFileInfo info{};
        info.struct_size = KOLVEX_FOUND_FILE_INFO_SIZE;
        info.request = KOLVEX_INFO_ALL;
        ASSERT_EQ(GetFileInfo(listing.handle(), r->index, &info), KOLVEX_INFO_ALL);
        EXPECT_EQ(info.state, KOLVEX_STATE_INTACT);
        EXPECT_EQ(info.exif.exif_present, 1);
        EXPECT_STREQ(info.exif.make, "Canon");
        EXPECT_STREQ(info.exif.model, "Canon PowerShot A2300");
        EXPECT_EQ(info.exif.datetime[0], '2');
        // Packed fields: copied out before gtest takes references to them.
        const uint8_t* thumbnail = info.exif.thumbnail;
        const uint32_t thumbnail_size = info.exif.thumbnail_size;
        ASSERT_NE(thumbnail, nullptr);
        ASSERT_GT(thumbnail_size, 4u);
        EXPECT_EQ(thumbnail[0], 0xFF);
        EXPECT_EQ(thumbnail[1], 0xD8);
    }
}

// --- Third-party images -----------------------------------------------------

std::string CorpusVolume(const std::string& name) {
    const std::string dir = CorpusDir();
    return dir.empty() ? std::string() : dir + "/volumes/" + name;
}

#define REQUIRE_CORPUS(file, name)                                                      \
    do {                                                                                \
        if (CorpusDir().empty())                                                        \
            GTEST_SKIP() << CorpusSkipReason(std::string("volumes/") + (name));         \
        ASSERT_TRUE(fs::exists(file)) << file;                                          \
    } while (0)

std::string Gunzip(const std::string& gz, const TempDir& dir) {
    const std::string out = dir / fs::path(gz).stem().string();
    if (!RunShell("gzip -dc " + ShellQuote(gz) + " > " + ShellQuote(out))) return {};
    return out;
}

// The FAT16 image of six deleted files: contiguous ones come back exactly;
// fragmented ones come back as their first cluster and what follows it.
TEST(FatCorpus, UndelFatGivesTruthTableMd5s) {
    const std::string zip = CorpusVolume("6-undel-fat.zip");
    REQUIRE_CORPUS(zip, "6-undel-fat.zip");
    TempDir tmp;
    ASSERT_TRUE(RunShell("unzip -q -o " + ShellQuote(zip) + " -d " + ShellQuote(tmp.path())));
    std::string image;
    for (const auto& e : fs::recursive_directory_iterator(tmp.path()))
        if (e.path().filename() == "6-fat-undel.dd") image = e.path().string();
    ASSERT_FALSE(image.empty());
    const std::string before = FileMd5(image);
    ASSERT_EQ(before, "4aeb06ecd361777242ab78735d51ace6");

    {
        Listing listing(image, KOLVEX_MODE_ALL);
        ASSERT_NE(listing.handle(), nullptr);
        const auto records = listing.Records();
        size_t files = 0;
        for (const TsvRow& row : ReadTsv(CorpusVolume("6-undel-fat.truth.tsv"))) {
            const std::string& path = row.at("path");
            if (row.at("md5") == "N/A" || path.ends_with("\\")) continue;
            ++files;
            SCOPED_TRACE(path);
            // Each component lost its first character to 0xE5; no long names.
            std::u16string pattern = ToU16(path);
            for (size_t i = 0; i + 1 < pattern.size(); ++i)
                if (pattern[i] == u'\\') pattern[i + 1] = u'?';
            const Record* r = nullptr;
            for (const Record& rec : records)
                if (Matches(pattern, rec.where, true)) r = &rec;
            ASSERT_NE(r, nullptr) << Show(records);
            EXPECT_EQ(std::to_string(r->size), row.at("size"));
            EXPECT_EQ(listing.RestoreMd5(r->index, tmp), row.at("contiguous_md5"));
            if (row.at("md5") == row.at("contiguous_md5")) {
                EXPECT_EQ(r->state, KOLVEX_STATE_INTACT);
            }
        }
        EXPECT_EQ(files, 6u);
    }
    EXPECT_EQ(FileMd5(image), before) << "the source image was changed";
}

// A deleted directory with a deleted file whose long-name entries, marked
// deleted too, still give the name.
TEST(FatCorpus, FatcatDeletedDirectoryKeepsLongNames) {
    const std::string gz = CorpusVolume("fatcat-deleted.img.gz");
    REQUIRE_CORPUS(gz, "fatcat-deleted.img.gz");
    TempDir tmp;
    const std::string image = Gunzip(gz, tmp);
    ASSERT_FALSE(image.empty());
    const std::string before = FileMd5(image);
    {
        Listing listing(image, KOLVEX_MODE_ALL);
        ASSERT_NE(listing.handle(), nullptr);
        const auto records = listing.Records();
        const Record* r = nullptr;
        for (const Record& rec : records)
            if (rec.where == u"\\deleted\\file.txt") r = &rec;
        ASSERT_NE(r, nullptr) << Show(records);
        EXPECT_EQ(r->size, 23u);
        EXPECT_EQ(r->state, KOLVEX_STATE_INTACT);
        EXPECT_EQ(listing.RestoreMd5(r->index, tmp), "9df4bb0eb86980b66a5ba4b246d3b6af");
        // The empty swap file has no cluster and so no record.
        for (const Record& rec : records) EXPECT_NE(rec.where, u"\\deleted\\.file.txt.swp");
    }
    EXPECT_EQ(FileMd5(image), before);
}

// Directory cycles, a looping cluster chain of a 4 GiB file and cross-linked
// files: the listing, every record's details and every restore finish.
TEST(FatCorpus, FatcatDamagedVolumesTerminate) {
    for (const char* name : {"fatcat-directory-loop.img.gz", "fatcat-infinite-file.img.gz",
                             "fatcat-two-file-same-cluster.img.gz"}) {
        SCOPED_TRACE(name);
        const std::string gz = CorpusVolume(name);
        REQUIRE_CORPUS(gz, name);
        TempDir tmp;
        const std::string image = Gunzip(gz, tmp);
        ASSERT_FALSE(image.empty());
        const std::string before = FileMd5(image);
        const bool finished = FinishesWithin(std::chrono::seconds(60), [&] {
            Listing listing(image, KOLVEX_MODE_ALL);
            if (!listing.handle()) return false;
            for (const Record& r : listing.Records()) {
                FoundFileInfo info{};
                info.struct_size = KOLVEX_FOUND_FILE_INFO_SIZE;
                info.request = KOLVEX_INFO_ALL;
                GetFileInfo(listing.handle(), r.index, &info);
                listing.RestoreMd5(r.index, tmp);
            }
            return UpdateFileFirstClusterData(listing.handle()) == 1;
        });
        EXPECT_TRUE(finished) << "listing or restore did not finish, or failed";
        EXPECT_EQ(FileMd5(image), before);
    }
}

}  // namespace
