// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "fat/fat_undeleter.h"
#include "fat_image_builder.h"
#include "platform/last_error.h"
#include "platform/text.h"
#include "test_support.h"

using namespace kolvex;
using kolvex::test::DirEntry;
using kolvex::test::FatImage;
using kolvex::test::LongNameEntries;

namespace {

// Marks an 11-character short name as deleted by putting 0xE5, the FAT deleted-entry marker, in
// place of its first byte, so "HOLIDA~1TXT" becomes "\xE5OLIDA~1TXT".
std::string Deleted(const std::string& name11) { return "\xE5" + name11.substr(1); }

// Writes the built image to a file named after the running test and opens it with CKolvex in the
// given mode. The destructor deletes that file, so each Listing must go out of scope before
// another with the same test name is made.
struct Listing {
    explicit Listing(FatImage& image, int32_t mode = KOLVEX_MODE_ALL) : fat(mode) {
        path = image.Save(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // opened only records Open's result; tests check it before they trust files().
        opened = fat.Open(path);
    }
    ~Listing() { std::remove(path.c_str()); }
    const FoundFile& at(size_t i) const { return fat.files().at(i); }
    std::string path;
    CKolvex fat;
    bool opened = false;
};

}  // namespace

// A deleted root entry with no long-name entries gets its long name from the short name through
// code page 437. Root files have an empty path, and first_cluster stays unresolved while
// cluster_as_found keeps the raw 5.
TEST(FatWalk, DeletedRootEntryWithoutLongName) {
    FatImage img(16, 8192);
    img.AddRoot(DirEntry(std::string("\xE5") + "BC     TXT", 0x20, 5, 100));
    Listing l(img);
    ASSERT_TRUE(l.opened);
    ASSERT_EQ(l.fat.files().size(), 1u);
    const FoundFile& f = l.at(0);
    EXPECT_EQ(f.short_name, "\xE5" "BC");
    EXPECT_EQ(f.extension, "TXT");
    EXPECT_EQ(f.long_name, CodePage(437).ToUtf16("\xE5" "BC.TXT"));
    EXPECT_TRUE(l.fat.PathOf(f).empty());
    EXPECT_TRUE(l.fat.PathWideOf(f).empty());
    EXPECT_EQ(f.size, 100u);
    EXPECT_EQ(f.cluster_as_found, 5u);
    EXPECT_EQ(f.first_cluster, kUnresolvedCluster);
}

// The long-name entries are added before the short entry, as FAT stores them. The extension comes
// from the text after the long name's last dot, upper-cased. With nothing after that dot, the
// short entry's TXT is kept.
TEST(FatWalk, LongNamesDecideNameAndExtension) {
    struct Case {
        std::u16string long_name;
        std::string expected_extension;
    } cases[] = {
        {u"Holiday photo.jpeg", "JPEG"},
        {u"IMG.2015.jpg", "JPG"},
        {u"Отпуск.jpg", "JPG"},
        {u"trailing.", "TXT"},  // a final dot keeps the short extension
    };
    for (const Case& c : cases) {
        FatImage img(16, 8192);
        img.AddRoot(LongNameEntries(c.long_name, true));
        img.AddRoot(DirEntry(Deleted("HOLIDA~1TXT"), 0x20, 5, 100));
        Listing l(img);
        ASSERT_TRUE(l.opened);
        ASSERT_EQ(l.fat.files().size(), 1u);
        EXPECT_EQ(l.at(0).long_name, c.long_name);
        EXPECT_EQ(l.at(0).extension, c.expected_extension);
    }
}

// The marker byte 0xE5 reads as σ through code page 437. A blank extension leaves a trailing dot
// on the long name and an empty extension field.
TEST(FatWalk, NameWithoutExtensionEndsWithDot) {
    FatImage img(16, 8192);
    img.AddRoot(DirEntry(Deleted("README     "), 0x20, 7, 10));
    Listing l(img);
    ASSERT_EQ(l.fat.files().size(), 1u);
    EXPECT_EQ(l.at(0).long_name, u"σEADME.");
    EXPECT_EQ(l.at(0).extension, "");
}

// A zero-size file and a deleted directory each give no record, so the listing is empty though the
// volume opened.
TEST(FatWalk, EmptyFilesAndDirectoriesGiveNoRecord) {
    FatImage img(16, 8192);
    img.AddRoot(DirEntry(Deleted("EMPTY   TXT"), 0x20, 0, 0));
    img.AddRoot(DirEntry(Deleted("OLDDIR     "), 0x10, 9, 0));
    Listing l(img);
    ASSERT_TRUE(l.opened);
    EXPECT_EQ(l.fat.files().size(), 0u);
}

// 0xFFFF ends cluster 3's chain on FAT16. The dot and dotdot entries at offsets 0 and 32 are not
// listed, and the deleted entry at 64 takes the live folder's path.
TEST(FatWalk, LiveDirectoryGivesPath) {
    FatImage img(16, 8192);
    img.AddRoot(DirEntry("DCIM       ", 0x10, 3, 0));
    img.SetFat(3, 0xFFFF);
    img.WriteCluster(3, DirEntry(".          ", 0x10, 3, 0));
    img.WriteCluster(3, DirEntry("..         ", 0x10, 0, 0), 32);
    img.WriteCluster(3, DirEntry(Deleted("PHOTO   JPG"), 0x20, 10, 2000), 64);
    Listing l(img);
    ASSERT_EQ(l.fat.files().size(), 1u);
    EXPECT_EQ(l.fat.PathOf(l.at(0)), "\\DCIM");
    EXPECT_EQ(l.fat.PathWideOf(l.at(0)), u"\\DCIM");
}

// The directory's FAT entry is free, so its single cluster is read as found. The walk stops at
// "BAD?", and the "?" makes that name implausible, so LOST after it is dropped. The path keeps the
// raw 0xE5 byte of the deleted folder's name.
TEST(FatWalk, DeletedDirectoryEndsAtImplausibleEntry) {
    FatImage img(16, 8192);
    img.AddRoot(DirEntry(Deleted("OLD        "), 0x10, 3, 0));  // FAT entry free
    img.WriteCluster(3, DirEntry(".          ", 0x10, 3, 0));
    img.WriteCluster(3, DirEntry("..         ", 0x10, 0, 0), 32);
    img.WriteCluster(3, DirEntry("KEPT    TXT", 0x20, 20, 10), 64);
    img.WriteCluster(3, DirEntry("BAD?    TXT", 0x20, 21, 10), 96);
    img.WriteCluster(3, DirEntry("LOST    TXT", 0x20, 22, 10), 128);
    Listing l(img);
    ASSERT_EQ(l.fat.files().size(), 1u);
    EXPECT_EQ(l.at(0).short_name, "KEPT");
    EXPECT_EQ(l.fat.PathOf(l.at(0)), "\\\xE5LD");
}

// Sixteen 32-byte entries leave cluster 3 with no free slot and no end marker. The walk therefore
// reads on into the next free cluster, 4, and 16 + 1 = 17 records result.
TEST(FatWalk, DeletedDirectoryContinuesIntoNextFreeCluster) {
    FatImage img(16, 8192);
    img.AddRoot(DirEntry(Deleted("OLD        "), 0x10, 3, 0));
    for (uint32_t i = 0; i < 16; ++i)
        img.WriteCluster(3, DirEntry("F" + std::to_string(10 + i) + "     TXT", 0x20, 20 + i, 10), 32 * i);
    img.WriteCluster(4, DirEntry("NEXT    TXT", 0x20, 40, 10));
    Listing l(img);
    ASSERT_EQ(l.fat.files().size(), 17u);
    EXPECT_EQ(l.at(16).short_name, "NEXT");
}

// A, B and SELF all point at cluster 3. Since the cluster is walked once, X is listed once, under
// the path of the first folder that reached it.
TEST(FatWalk, SharedAndLoopingDirectoriesAreWalkedOnce) {
    FatImage img(16, 8192);
    img.AddRoot(DirEntry("A          ", 0x10, 3, 0));
    img.AddRoot(DirEntry("B          ", 0x10, 3, 0));  // same cluster as A
    img.SetFat(3, 0xFFFF);
    img.WriteCluster(3, DirEntry("SELF       ", 0x10, 3, 0));  // points at itself
    img.WriteCluster(3, DirEntry(Deleted("X       TXT"), 0x20, 30, 5), 32);
    Listing l(img);
    ASSERT_TRUE(l.opened);
    ASSERT_EQ(l.fat.files().size(), 1u);
    EXPECT_EQ(l.fat.PathOf(l.at(0)), "\\A");
}

// The chain 3→4→3 loops, and every entry is live. The test passes only if Open returns at all.
TEST(FatWalk, ChainLoopingIntoItselfEnds) {
    FatImage img(16, 8192);
    img.AddRoot(DirEntry("LOOP       ", 0x10, 3, 0));
    img.SetFat(3, 4);
    img.SetFat(4, 3);
    for (uint32_t c : {3u, 4u})
        for (uint32_t i = 0; i < 16; ++i)
            img.WriteCluster(c, DirEntry("LIVE    TXT", 0x20, 50, 10), 32 * i);
    Listing l(img);
    EXPECT_TRUE(l.opened);
}

TEST(FatWalk, DeepNestingDoesNotExhaustTheStack) {
    // Every cluster is a directory holding the next one: far deeper than any
    // recursion could go on a thread's stack.
    const uint32_t depth = 60000;
    // Each cluster from 2 upward holds one entry naming the next. The last one names cluster 0,
    // which ends the descent.
    FatImage img(16, depth + 600, 1, 16);
    img.AddRoot(DirEntry("D          ", 0x10, 2, 0));
    for (uint32_t c = 2; c < 2 + depth; ++c) {
        img.SetFat(c, 0xFFFF);
        img.WriteCluster(c, DirEntry("D          ", 0x10, c + 1 < 2 + depth ? c + 1 : 0, 0));
    }
    img.WriteCluster(2 + depth - 1, DirEntry(Deleted("DEEP    TXT"), 0x20, 7, 10), 32);
    Listing l(img);
    ASSERT_TRUE(l.opened);
    ASSERT_EQ(l.fat.files().size(), 1u);
    // Its path is the deepest that fits under the cap.
    EXPECT_EQ(l.fat.PathOf(l.at(0)).size(), FolderPaths::kMaxChars);
}

// Chain(10, 3) gives clusters 10 to 12. Only KOLVEX_MODE_ALL marks a live file's clusters; the two
// recursion flags alone leave even its first cluster unmarked.
TEST(FatWalk, TrackClustersMarksLiveFilesOnlyWhenAsked) {
    FatImage img(16, 8192);
    img.AddRoot(DirEntry("LIVE    BIN", 0x20, 10, 1500));
    img.Chain(10, 3);
    {
        Listing l(img, KOLVEX_RECURSE_LIVE_DIRS | KOLVEX_RECURSE_DELETED_DIRS);
        EXPECT_FALSE(l.fat.IsMarked(10));
    }
    Listing l(img, KOLVEX_MODE_ALL);
    EXPECT_TRUE(l.fat.IsMarked(10));
    EXPECT_TRUE(l.fat.IsMarked(12));
    EXPECT_FALSE(l.fat.IsMarked(13));
}

// The live file is not a record, so record i lines up with cases[i] in root order. The sizes imply
// 512-byte clusters: 1024 bytes take two clusters and 1536 take three.
TEST(FatWalk, RecoveryStates) {
    // The bitmap alone decides: none of these is a photo a decoder would check.
    // Live file at clusters 20..21; deleted files placed around it.
    FatImage img(16, 8192);
    img.AddRoot(DirEntry("LIVE    BIN", 0x20, 20, 1024));
    img.Chain(20, 2);
    struct Case {
        const char* name;
        uint32_t cluster;
        uint32_t size;
        uint8_t state;
    } cases[] = {
        {"TAKEN   BIN", 20, 100, KOLVEX_STATE_PARTIAL},     // first cluster in use
        {"TAKEN0  BIN", 21, 0, KOLVEX_STATE_INTACT},       // nothing to lose
        {"FREE    BIN", 30, 1024, KOLVEX_STATE_INTACT},    // two free clusters
        {"ONE     BIN", 19, 500, KOLVEX_STATE_INTACT},     // fits before the live file
        {"NEXTUSE BIN", 19, 1024, KOLVEX_STATE_OVERWRITTEN},  // second cluster in use
        {"LATER   BIN", 18, 1536, KOLVEX_STATE_PARTIAL},   // third cluster in use
        {"TWO     BIN", 18, 1024, KOLVEX_STATE_INTACT},    // ends right before it
    };
    for (const Case& c : cases) img.AddRoot(DirEntry(Deleted(c.name), 0x20, c.cluster, c.size));
    Listing l(img);
    ASSERT_TRUE(l.opened);
    FoundFileInfo info{};
    for (size_t i = 0; i < l.fat.files().size(); ++i) {
        // struct_size and request are set again before each call rather than once outside the
        // loop.
        info.struct_size = KOLVEX_FOUND_FILE_INFO_SIZE;
        info.request = KOLVEX_INFO_STATE;
        EXPECT_EQ(l.fat.GetFileInfo(uint32_t(i), &info), KOLVEX_INFO_STATE);
        EXPECT_EQ(info.state, cases[i].state) << cases[i].name;
    }
}

// Cluster 0x10000 | 123 = 65659 begins with the JPEG start bytes, and cluster 123 does not.
// Resolving the low word 123 for "jpg" therefore picks 65659. The entry sits in cluster 2, which
// the listing reads as the root.
TEST(FatWalk, HighClusterWordFoundByContent) {
    // FAT32 with more than 65,535 clusters; the entry kept only the low word.
    FatImage img(32, 70000 + 600);
    const uint32_t real = 0x10000 | 123;
    img.WriteCluster(real, {0xFF, 0xD8, 0xFF, 0xE0});
    img.WriteCluster(123, {'n', 'o', 'p', 'e'});
    img.WriteCluster(2, DirEntry(Deleted("PHOTO   JPG"), 0x20, 123, 100));
    Listing l(img);
    ASSERT_EQ(l.fat.files().size(), 1u);
    EXPECT_GT(l.fat.geometry().cluster_bound, 0xFFFFu);
    EXPECT_EQ(l.fat.ResolveFirstCluster(123, "jpg"), real);
    EXPECT_EQ(l.fat.ResolveFirstCluster(123, "TXT"), 123u);  // no signature to look for
}

// 1300 bytes fill consecutive clusters from 40. Reading back into a 4096-byte buffer would show
// any byte restored past the recorded size.
TEST(FatWalk, RestoreFollowsConsecutiveClustersAndStopsAtSize) {
    FatImage img(16, 8192);
    std::vector<uint8_t> data(1300);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
    img.WriteCluster(40, data);
    img.AddRoot(DirEntry(Deleted("DATA    BIN"), 0x20, 40, uint32_t(data.size())));
    img.AddRoot(DirEntry(Deleted("ZERO    BIN"), 0x20, 50, 0));
    Listing l(img);
    ASSERT_EQ(l.fat.files().size(), 2u);
    const std::string out = l.path + ".out";
    ASSERT_TRUE(l.fat.RestoreErasedFile(0, Utf8ToUtf16(out).c_str()));
    std::FILE* f = std::fopen(out.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> back(4096);
    back.resize(std::fread(back.data(), 1, back.size(), f));
    std::fclose(f);
    EXPECT_EQ(back, data);
    // A record of size 0 restores nothing and says so; the empty file stays.
    EXPECT_FALSE(l.fat.RestoreErasedFile(1, Utf8ToUtf16(out).c_str()));
    std::remove(out.c_str());
}

// Each failure must leave a specific last error: FILE_NOT_FOUND for a missing folder and DISK_FULL
// for /dev/full.
TEST(FatWalk, RestoreIntoUnwritableTargetFails) {
    FatImage img(16, 8192);
    img.WriteCluster(40, std::vector<uint8_t>(100, 1));
    img.AddRoot(DirEntry(Deleted("DATA    BIN"), 0x20, 40, 100));
    Listing l(img);
    EXPECT_FALSE(l.fat.RestoreErasedFile(0, u"/nonexistent-dir/x.bin"));
    EXPECT_EQ(GetLastError(), uint32_t(KOLVEX_ERROR_FILE_NOT_FOUND));
    // /dev/full is reached through its /proc/self/fd path. The check is skipped where it cannot be
    // opened.
    if (const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC); full >= 0) {
        // Disk full is a failure (the caller's own descriptor, written as given).
        const std::string path = "/proc/self/fd/" + std::to_string(full);
        EXPECT_FALSE(l.fat.RestoreErasedFile(0, Utf8ToUtf16(path).c_str()));
        EXPECT_EQ(GetLastError(), uint32_t(KOLVEX_ERROR_DISK_FULL));
        ::close(full);
    }
    // A name already there is never opened, cut or followed: a file, or a
    // link planted to lead elsewhere.
    test::TempDir dir;
    const std::string there = dir / "there.bin", link = dir / "link.bin";
    std::ofstream(there) << "keep";
    ASSERT_EQ(::symlink(there.c_str(), link.c_str()), 0);
    // Both the existing file and the symlink to it must be refused. The check after the loop
    // confirms "keep" was neither cut nor overwritten.
    for (const std::string& path : {there, link}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(l.fat.RestoreErasedFile(0, Utf8ToUtf16(path).c_str()));
    }
    EXPECT_EQ(test::ReadFile(there), "keep");
}

// Offset 0x36 holds the FAT12/16 type text, and overwriting its first byte makes Open refuse the
// volume with INVALID_PARAMETER. Cutting the image to 1024 bytes leaves a FAT that cannot be read
// whole, so Open fails there too.
TEST(FatWalk, OpenRefusesNonFatAndTruncatedVolumes) {
    FatImage img(16, 8192);
    img.bytes()[0x36] = 'X';  // no type text
    {
        Listing l(img);
        EXPECT_FALSE(l.opened);
        EXPECT_EQ(GetLastError(), uint32_t(KOLVEX_ERROR_INVALID_PARAMETER));
    }
    FatImage small(16, 8192);
    small.bytes().resize(1024);  // the FAT cannot be read whole
    Listing t(small);
    EXPECT_FALSE(t.opened);
}
