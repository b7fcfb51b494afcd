// SPDX-License-Identifier: GPL-3.0-or-later
// The NTFS undeleter end to end: on the image made with mkntfs and ntfs-3g
// (tools/make-ntfs-fixtures, committed under tests/fixtures/ntfs) and on the
// NTFS images of the third-party corpus.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "kolvex.h"
#include "ntfs/ntfs_undeleter.h"
#include "platform/text.h"
#include "test_support.h"

using namespace kolvex;
using namespace kolvex::test;

namespace {

// Fixture paths are built from SourceDir(), so the tests find the committed images no matter which
// directory they run from.
std::string FixtureFile(const std::string& name) {
    return SourceDir() + "/tests/fixtures/ntfs/" + name;
}

// The gzip fixture is decompressed into the temporary directory through a shell pipe. An empty
// string means the command failed, and SetUp and the walk-up tests assert on that before opening
// anything.
std::string Unpacked(const std::string& gz, const TempDir& dir, const std::string& name) {
    const std::string out = dir / name;
    if (!RunShell("gzip -dc " + ShellQuote(gz) + " > " + ShellQuote(out))) return {};
    return out;
}

// index by "directory\name"
std::map<std::string, uint32_t> ListByPath(NtfsUndelete& u) {
    // Each key joins PathOf(i) and the long name with a backslash, or is the bare name when the
    // path is empty, so a root file is "small.txt" and a file under dir3 is "dir3\sing2.dat". If
    // two files give the same key, the later index overwrites the earlier one and the map shrinks.
    std::map<std::string, uint32_t> out;
    for (uint32_t i = 0; i < u.files().size(); ++i) {
        const FoundFile& f = u.files()[i];
        std::string key = ToUtf8(u.PathOf(i));
        key += key.empty() ? "" : "\\";
        key += ToUtf8(f.long_name);
        out[key] = i;
    }
    return out;
}

// The named stream the fixture script writes beside streams.txt: its text()
// of 5000 bytes tagged "hidden".
std::string HiddenStreamText() {
    std::string s;
    char line[64];
    // Each line is "hidden line NNNNNN\n", which is 19 bytes. 263 lines give 4997 bytes, still
    // short, so the loop stops after 264 lines and 5016 bytes, and substr cuts the last line to
    // leave exactly 5000.
    for (int i = 0; s.size() < 5000; ++i) {
        std::snprintf(line, sizeof line, "hidden line %06d\n", i);
        s += line;
    }
    return s.substr(0, 5000);
}

// The expected text is written to a file so its digest comes from the same FileMd5 used on
// restored files, and the two results compare in the same format.
std::string StreamMd5() {
    TempDir dir;
    const std::string path = dir / "hidden";
    FILE* f = std::fopen(path.c_str(), "wb");
    const std::string text = HiddenStreamText();
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return FileMd5(path);
}

// Each index restores to its own file name, so restores within one test never overwrite each
// other. The result "failed" can never equal a digest, so a failed restore shows up as a mismatch
// for that file and the loop goes on.
std::string RestoreMd5(NtfsUndelete& u, uint32_t index, const TempDir& dir) {
    const std::string target = dir / ("restored-" + std::to_string(index));
    if (!u.RestoreErasedFile(index, ToU16(target).c_str())) return "failed";
    return FileMd5(target);
}

class NtfsBasicImage : public ::testing::Test {
protected:
    // Assertions in SetUp stop the test before its body runs, so a missing fixture or an empty
    // manifest is reported once rather than as a failed lookup for every row.
    void SetUp() override {
        image_ = Unpacked(FixtureFile("ntfs-basic.img.gz"), dir_, "ntfs-basic.img");
        ASSERT_FALSE(image_.empty());
        manifest_ = ReadTsv(FixtureFile("ntfs-basic.tsv"));
        ASSERT_FALSE(manifest_.empty());
    }
    TempDir dir_;
    std::string image_;
    std::vector<TsvRow> manifest_;
};

TEST_F(NtfsBasicImage, ListsAndRestoresEveryDeletedFile) {
    NtfsUndelete u;
    ASSERT_TRUE(u.Open(image_));
    const auto listed = ListByPath(u);
    // Every file, and the named stream of streams.txt as a file of its own.
    EXPECT_EQ(listed.size(), manifest_.size() + 1);
    // The named stream is listed under its file's path with ":extra" added. The checks below also
    // require it to sit at the index right after streams.txt itself.
    const auto stream = listed.find("streams.txt:extra");
    ASSERT_NE(stream, listed.end());
    const auto file = listed.find("streams.txt");
    ASSERT_NE(file, listed.end());
    EXPECT_EQ(stream->second, file->second + 1);
    const FoundFile& s = u.files()[stream->second];
    EXPECT_EQ(s.size, 5000u);
    EXPECT_EQ(s.extension, "");  // its own name "extra" has none; the file's ".txt" is not its type
    EXPECT_EQ(s.state, KOLVEX_STATE_UNKNOWN_FOUND);
    // Restoring the stream entry must give exactly the 5000 bytes that HiddenStreamText builds.
    EXPECT_EQ(RestoreMd5(u, stream->second, dir_), StreamMd5());
    for (const TsvRow& row : manifest_) {
        // A manifest row with an empty directory is a root file, keyed by its bare name to match
        // ListByPath.
        const std::string key =
                row.at("directory").empty() ? row.at("name") : row.at("directory") + "\\" + row.at("name");
        SCOPED_TRACE(key + " (" + row.at("shows") + ")");
        const auto it = listed.find(key);
        ASSERT_NE(it, listed.end());
        const FoundFile& f = u.files()[it->second];
        EXPECT_EQ(f.size, std::stoull(row.at("size")));
        // The manifest gives the MFT record number. cluster_as_found holds that number less
        // kFirstUserRecord, so the sum must match it.
        EXPECT_EQ(f.cluster_as_found + kFirstUserRecord, std::stoul(row.at("record")));
        EXPECT_EQ(RestoreMd5(u, it->second, dir_), row.at("md5"));
    }
}

TEST_F(NtfsBasicImage, JpegExifComesThroughTheRecordReader) {
    NtfsUndelete u;
    ASSERT_TRUE(u.Open(image_));
    const auto listed = ListByPath(u);
    ASSERT_TRUE(listed.count("photo.jpg"));
    const uint32_t photo = listed.at("photo.jpg");

    // struct_size and request must be set before the call. The return value tells which info
    // groups were filled, and for the photo every group asked for is expected back.
    FoundFileInfo first{};
    first.struct_size = KOLVEX_FOUND_FILE_INFO_SIZE;
    first.request = KOLVEX_INFO_ALL;
    ASSERT_EQ(u.GetFileInfo(photo, &first), KOLVEX_INFO_ALL);
    EXPECT_STREQ(first.exif.make, "Kolvex");
    EXPECT_STREQ(first.exif.model, "Fixture Cam");
    EXPECT_STREQ(first.exif.datetime, "2024:02:29 12:34:56");
    EXPECT_EQ(first.exif.exif_present, 1);
    // Packed fields are copied out before gtest takes references to them.
    const uint8_t* thumbnail = first.exif.thumbnail;
    ASSERT_NE(thumbnail, nullptr);
    // The unary plus turns the packed field into a temporary, so gtest compares a value instead of
    // binding a reference to it. More than four bytes are required before the first two are
    // checked for the JPEG start-of-image marker.
    ASSERT_GT(+first.exif.thumbnail_size, 4u);
    EXPECT_EQ(thumbnail[0], 0xFF);
    EXPECT_EQ(thumbnail[1], 0xD8);

    // The second answer is the cached copy, the thumbnail at the same place.
    FoundFileInfo second{};
    second.struct_size = KOLVEX_FOUND_FILE_INFO_SIZE;
    second.request = KOLVEX_INFO_EXIF;
    ASSERT_EQ(u.GetFileInfo(photo, &second), KOLVEX_INFO_EXIF);
    // memcmp covers the whole exif block, thumbnail pointer included, so the second answer must
    // point at the very same buffer, not at an equal copy.
    EXPECT_EQ(std::memcmp(&first.exif, &second.exif, sizeof first.exif), 0);

    // Other files: names and state only.
    const uint32_t text = listed.at("small.txt");
    // first still asks for KOLVEX_INFO_ALL, so this shows that a plain text file answers only
    // names and state, with no EXIF.
    EXPECT_EQ(u.GetFileInfo(text, &first), KOLVEX_INFO_NAMES | KOLVEX_INFO_STATE);
}

TEST_F(NtfsBasicImage, ThroughTheCInterface) {
    // The C entry points are checked over the same image. The handle from FindErasedFiles is
    // released with CloseErasedFiles once every entry has been checked.
    KolvexHandle h = FindErasedFiles(ToU16(image_).c_str(), KOLVEX_MODE_ALL);
    ASSERT_NE(h, nullptr);
    // The count is the manifest's files plus the separate entry for the named stream.
    ASSERT_EQ(GetFoundFilesCount(h), int(manifest_.size()) + 1);
    EXPECT_EQ(UpdateFileFirstClusterData(h), 0);
    std::map<std::string, std::string> md5_by_name;
    // Digests are keyed by long name alone, because GetFileInfo reports the name and not the path.
    for (const TsvRow& row : manifest_) md5_by_name[row.at("name")] = row.at("md5");
    md5_by_name["streams.txt:extra"] = StreamMd5();
    for (uint32_t i = 0; i < uint32_t(manifest_.size()) + 1; ++i) {
        FoundFileInfo info{};
        info.struct_size = KOLVEX_FOUND_FILE_INFO_SIZE;
        info.request = KOLVEX_INFO_ALL;
        const int got = GetFileInfo(h, i, &info);
        EXPECT_EQ(got & 5, 5);
        EXPECT_EQ(info.state, KOLVEX_STATE_UNKNOWN_FOUND);
        const std::string name = ToUtf8(U16(info.long_name));
        // Only photo.jpg may report the EXIF group. Every other entry must leave that bit clear.
        EXPECT_EQ(got & KOLVEX_INFO_EXIF, name == "photo.jpg" ? KOLVEX_INFO_EXIF : 0) << name;
        const std::string target = dir_ / ("c-" + std::to_string(i));
        ASSERT_TRUE(RestoreErasedFile(h, i, ToU16(target).c_str())) << name;
        EXPECT_EQ(FileMd5(target), md5_by_name[name]) << name;
    }
    CloseErasedFiles(h);
}

// A test that needs the third-party corpus is skipped, not failed, when CorpusDir() is empty.
// GTEST_SKIP returns from the test body, and the do/while(0) makes the macro a single statement.
#define NEED_CORPUS(what)                                                  \
    do {                                                                   \
        if (CorpusDir().empty()) GTEST_SKIP() << CorpusSkipReason(what);   \
    } while (0)

std::string CorpusFile(const std::string& name) { return CorpusDir() + "/volumes/" + name; }

// unzip -p writes the archive member to stdout. The output name is always volume.dd, so a second
// call in the same directory replaces the first image.
std::string Unzipped(const std::string& zip, const std::string& member, const TempDir& dir) {
    const std::string out = dir / "volume.dd";
    if (!RunShell("unzip -p " + ShellQuote(zip) + " " + ShellQuote(member) + " > " + ShellQuote(out))) {
        return {};
    }
    return out;
}

// Every deleted file and named stream of a truth table the rules reach,
// names as the table has them.
void CheckTruthTable(const std::string& zip, const std::string& member, const std::string& truth,
                     const std::map<std::string, std::string>& path_differs) {
    TempDir dir;
    const std::string image = Unzipped(CorpusFile(zip), member, dir);
    ASSERT_FALSE(image.empty());
    NtfsUndelete u;
    ASSERT_TRUE(u.Open(image));
    const auto listed = ListByPath(u);
    size_t checked = 0;
    for (const TsvRow& row : ReadTsv(CorpusFile(truth))) {
        std::string path = row.at("path");
        // Rows that are not deleted are skipped, and so are paths ending in a backslash, which are
        // directories. Only deleted files and named streams are checked.
        if (row.at("deleted") != "yes" || path.ends_with("\\")) continue;
        SCOPED_TRACE(path);
        // Table paths start with one leading character, which is dropped here so they match
        // ListByPath keys. A path the undeleter places elsewhere is then swapped through
        // path_differs.
        path = path.substr(1);
        if (path_differs.count(path)) path = path_differs.at(path);
        const auto it = listed.find(path);
        ASSERT_NE(it, listed.end());
        EXPECT_EQ(u.files()[it->second].size, std::stoull(row.at("size")));
        EXPECT_EQ(RestoreMd5(u, it->second, dir), row.at("md5"));
        ++checked;
    }
    // The number of rows checked must equal the number listed, so any extra entry the undeleter
    // finds beyond the table's deleted files fails the test.
    EXPECT_EQ(checked, listed.size());
}

TEST(NtfsCorpus, UndelNtfsGivesTruthTableMd5s) {
    NEED_CORPUS("volumes/7-undel-ntfs.zip");
    // dir3's record now holds res1.dat: sing2.dat is an orphan.
    CheckTruthTable("7-undel-ntfs.zip", "7-undel-ntfs/7-ntfs-undel.dd", "7-undel-ntfs.truth.tsv",
                    {{"dir3\\sing2.dat", "$Orphans\\sing2.dat"}});
}

TEST(NtfsCorpus, JpegSearchDeletedFiles) {
    NEED_CORPUS("volumes/8-jpeg-search.zip");
    // An empty map means every deleted file is found under the path the table gives it.
    CheckTruthTable("8-jpeg-search.zip", "8-jpeg-search/8-jpeg-search.dd", "8-jpeg-search.truth.tsv", {});
}

TEST(NtfsCorpus, FirstUserRecordIsSearched) {
    NEED_CORPUS("volumes/7-undel-ntfs.zip");
    TempDir dir;
    const std::string image =
            Unzipped(CorpusFile("7-undel-ntfs.zip"), "7-undel-ntfs/7-ntfs-undel.dd", dir);
    NtfsUndelete u;
    ASSERT_TRUE(u.Open(image));
    // frag1.dat lives in record 29, below the old first record of 30.
    ASSERT_FALSE(u.files().empty());
    // The listing is expected in record order, so the first entry comes from the lowest record
    // searched.
    EXPECT_EQ(u.files()[0].long_name, u"frag1.dat");
    EXPECT_EQ(u.files()[0].cluster_as_found + kFirstUserRecord, 29u);
}

// Paths made once per directory are those a walk up from each file gives.
void ExpectPathsOfTheWalkUp(const std::string& image) {
    SCOPED_TRACE(image);
    NtfsUndelete u;
    ASSERT_TRUE(u.Open(image));
    // A separate CNTFSDrive opens the same image and answers for each record on its own, to
    // compare with the undeleter's per-directory paths.
    FileHandle handle = FileHandle::OpenVolume(image);
    ASSERT_TRUE(handle.valid());
    CNTFSDrive walk;
    walk.SetHandle(&handle);
    walk.SetStart(0, 512);
    ASSERT_EQ(walk.OpenDrive(), 0u);
    for (uint32_t i = 0; i < u.files().size(); ++i) {
        NtfsRecordInfo info;
        // Here first_cluster plus kFirstUserRecord is taken as the record number handed to
        // ReadRecordInfo.
        ASSERT_EQ(walk.ReadRecordInfo(u.files()[i].first_cluster + kFirstUserRecord, info), 0u);
        // The path PathOf(i) builds must equal the path ReadRecordInfo gives for the same record.
        // A mismatch is reported under the file's long name.
        EXPECT_EQ(ToUtf8(u.PathOf(i)), ToUtf8(info.path)) << ToUtf8(u.files()[i].long_name);
    }
}

TEST(NtfsImages, PathsAreThoseOfTheWalkUp) {
    TempDir dir;
    // All three images share one TempDir, and each one is unpacked under its own name.
    for (const char* name : {"ntfs-basic.img", "ntfs-compressed.img", "ntfs-orphan.img"})
        ExpectPathsOfTheWalkUp(Unpacked(FixtureFile(std::string(name) + ".gz"), dir, name));
}

TEST(NtfsCorpus, PathsAreThoseOfTheWalkUp) {
    NEED_CORPUS("volumes/7-undel-ntfs.zip");
    TempDir dir;
    ExpectPathsOfTheWalkUp(Unzipped(CorpusFile("7-undel-ntfs.zip"), "7-undel-ntfs/7-ntfs-undel.dd", dir));
    // Both corpus images are unzipped to volume.dd. The first is fully checked before the second
    // call overwrites it.
    ExpectPathsOfTheWalkUp(Unzipped(CorpusFile("8-jpeg-search.zip"), "8-jpeg-search/8-jpeg-search.dd", dir));
}

TEST(NtfsCorpus, NtfsWithAnotherFileSystemOverItIsStillNtfs) {
    NEED_CORPUS("volumes/10b-ntfs-autodetect.zip");
    TempDir dir;
    const std::string image =
            Unzipped(CorpusFile("10b-ntfs-autodetect.zip"), "10-ntfs-autodetect/10-ntfs-part1.dd", dir);
    ASSERT_FALSE(image.empty());
    NtfsUndelete u;
    ASSERT_TRUE(u.Open(image));
    // No deleted files are expected on this partition. A record count above 24 still shows that
    // the MFT was found and read.
    EXPECT_EQ(u.GetFoundFilesCount(), 0);
    EXPECT_GT(u.drive().record_count(), 24u);
}

}  // namespace
