// SPDX-License-Identifier: GPL-3.0-or-later
// The NTFS drive and undeleter on small volumes built in memory: boot
// sector, MFT loading, error codes, the search rules and directory paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ntfs/mft_record_reader.h"
#include "ntfs/ntfs_drive.h"
#include "ntfs/ntfs_undeleter.h"
#include "ntfs_volume_builder.h"
#include "crafted_volumes.h"
#include "platform/limit_notes.h"
#include "platform/last_error.h"
#include "platform/text.h"
#include "test_support.h"

using namespace kolvex;
using namespace kolvex::ntfs_test;

namespace {

// Builds one MFT record with a name, a parent reference and a resident data attribute holding
// `data`. The builder's second argument is false here and true in the live helpers, and that flag
// is what separates deleted from live records in these tests.
Bytes DeletedFile(const std::u16string& name, uint64_t parent, const Bytes& data,
                  uint32_t record_size = 1024) {
    return RecordBuilder(record_size, false).File(name, parent).Add(ResidentAttribute(0x80, data)).Build();
}

Bytes DeletedDirectory(const std::u16string& name, uint64_t parent) {
    return RecordBuilder(1024, false).Directory(name, parent).Build();
}

// `index_flag` = false gives a live directory whose name still marks it as a directory. The
// DirectoryPaths test relies on such a record being skipped by the search pass but still read by
// the path walk.
Bytes LiveDirectory(const std::u16string& name, uint64_t parent, bool index_flag = true) {
    return RecordBuilder(1024, true).Directory(name, parent, index_flag).Build();
}

// Handle and drive live in one heap object so the handle's address, given to the drive by
// SetHandle, does not change when the result is returned.
struct Opened {
    FileHandle handle;
    CNTFSDrive drive;
    uint32_t error = 0;
};

// Opens the drive on the built volume.
std::unique_ptr<Opened> OpenDrive(const VolumeBuilder& b) {
    auto o = std::make_unique<Opened>();
    o->handle = MemoryVolume(b.Build());
    o->drive.SetHandle(&o->handle);
    o->drive.SetStart(0, 512);
    // Zero means the drive opened; the error tests compare this value with the code each bad
    // volume must give.
    o->error = o->drive.OpenDrive();
    return o;
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT cannot be used in a function that returns
// a value. A failed open is still reported, and an empty undeleter comes back.
std::unique_ptr<NtfsUndelete> Search(const VolumeBuilder& b) {
    auto u = std::make_unique<NtfsUndelete>();
    EXPECT_TRUE(u->OpenHandle(MemoryVolume(b.Build())));
    return u;
}

// Restores into a fresh temporary directory. It returns "<failed>" when RestoreErasedFile refuses,
// so a test can check success and content with one comparison.
std::string Restored(NtfsUndelete& u, uint32_t index) {
    test::TempDir dir;
    const std::string target = dir / "out";
    if (!u.RestoreErasedFile(index, Utf8ToUtf16(target).c_str())) return "<failed>";
    return test::ReadFile(target);
}

TEST(NtfsDrive, RecordSizeFromTheBootSector) {
    struct Case {
        uint32_t cluster;
        int8_t per_record;
        uint32_t record_size;
    };
    // A negative count gives a record of 2^-n bytes whatever the cluster: -10 gives 1024 and -12
    // gives 4096. A positive count is in clusters: 2 × 512 = 1024 and 1 × 1024 = 1024.
    const Case cases[] = {
        {512, -10, 1024}, {512, -9, 512}, {4096, -10, 1024}, {4096, -12, 4096},
        // Positive: whole clusters per record, as Windows writes it for
        // clusters no larger than a record.
        {512, 2, 1024}, {1024, 1, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cluster << " " << int(c.per_record));
        // The last argument is the raw per-record byte from the case. The third is the record
        // count that record_count() must report.
        VolumeBuilder b(c.cluster, 256, 40, c.per_record);
        b.SetRecord(30, DeletedFile(u"hello.txt", 5, Text("hello, world"), c.record_size));
        auto o = OpenDrive(b);
        ASSERT_EQ(o->error, 0u);
        EXPECT_EQ(o->drive.record_size(), c.record_size);
        EXPECT_EQ(o->drive.cluster_size(), c.cluster);
        EXPECT_EQ(o->drive.record_count(), 40u);

        // A separate undeleter on the same image checks that search and restore use the record
        // size just read from the boot sector.
        auto u = Search(b);
        ASSERT_EQ(u->GetFoundFilesCount(), 1);
        EXPECT_EQ(Restored(*u, 0), "hello, world");
    }
}

TEST(NtfsDrive, ErrorCodes) {
    {
        // A drive that was never opened answers 12 to each record call and gives no reader.
        SCOPED_TRACE("not opened");
        CNTFSDrive drive;
        NtfsRecordInfo info;
        EXPECT_EQ(drive.ReadRecordInfo(30, info), 12u);
        MemoryStream out;
        EXPECT_EQ(drive.RestoreRecord(0, out), 12u);
        EXPECT_EQ(drive.OpenRecordReader(0), nullptr);
    }
    struct Case {
        const char* what;
        VolumeBuilder volume;
        uint32_t error;
    };
    std::vector<Case> cases;
    cases.push_back({"not NTFS", VolumeBuilder().Oem("MSDOS5.0"), 15});
    cases.push_back({"record 0 is not $MFT", VolumeBuilder().MftName(u"$Boot"), 1200});
    // By the negative rule above, -40 would mean records of 2^40 bytes, which the drive must
    // refuse.
    cases.push_back({"record size beyond reason", VolumeBuilder(512, 2048, 64, -40), 87});
    // Here -20 means 2^20 bytes per record, more than the volume the builder makes holds.
    cases.push_back({"record larger than the volume", VolumeBuilder(512, 64, 1, -20), 87});
    // Claims a terabyte: refused before anything is allocated.
    cases.push_back({"MFT larger than the volume", VolumeBuilder().MftRealSize(uint64_t(1) << 40), 1392});
    cases.push_back({"MFT runs past the volume's end", VolumeBuilder(512, 64, 200), 30});
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto o = OpenDrive(c.volume);
        EXPECT_EQ(o->error, c.error);
        // A failed open leaves the drive closed, so later calls get the same 12 as a drive never
        // opened.
        EXPECT_FALSE(o->drive.opened());
        NtfsRecordInfo info;
        EXPECT_EQ(o->drive.ReadRecordInfo(30, info), 12u);

        NtfsUndelete u;
        // Cleared first, so the check below sees the code set by OpenHandle and not one left over
        // from an earlier step.
        SetLastError(0);
        EXPECT_FALSE(u.OpenHandle(MemoryVolume(c.volume.Build())));
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST(NtfsDrive, LastRecordOfTheImage) {
    VolumeBuilder b(512, 4096, 1000);
    b.SetRecord(999, DeletedFile(u"last.txt", 5, Text("end")));
    auto o = OpenDrive(b);
    ASSERT_EQ(o->error, 0u);
    NtfsRecordInfo info;
    ASSERT_EQ(o->drive.ReadRecordInfo(999, info), 0u);
    EXPECT_EQ(info.name, u"last.txt");
    EXPECT_TRUE(info.deleted);
    EXPECT_EQ(info.size, 3u);
    // Three resident bytes still count as one cluster.
    EXPECT_EQ(info.clusters, 1u);
    EXPECT_EQ(info.creation_time, 0x01D1234567890000ull);
    // Record 999 is the last of the 1000 built, so 1000 is one past the end and gives 18.
    EXPECT_EQ(o->drive.ReadRecordInfo(1000, info), 18u);
    MemoryStream out;
    // RestoreRecord takes an index counted from kFirstUserRecord, so this names record 1000, one
    // past the end.
    EXPECT_EQ(o->drive.RestoreRecord(1000 - kFirstUserRecord, out), 18u);
}

// What `printf dots | gzip -n` writes: a name ending in .gz holds a gzip.
const Bytes kGzipOfDots = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x4b, 0xc9,
                           0x2f, 0x29, 0x06, 0x00, 0x21, 0xaf, 0xd4, 0x54, 0x04, 0x00, 0x00, 0x00};

TEST(NtfsSearch, ListsDeletedNamedFilesFromRecord24) {
    VolumeBuilder b(512, 2048, 64);
    // Each record from 23 to 29 is one case the search must skip: below 24, live, a deleted
    // directory, no name, a bad signature, and all zeroes.
    b.SetRecord(23, DeletedFile(u"reserved.txt", 5, Text("r")))
            .SetRecord(24, DeletedFile(u"first.txt", 5, Text("first")))
            .SetRecord(25, RecordBuilder(1024, true).File(u"live.txt", 5).Build())
            .SetRecord(26, DeletedDirectory(u"gone", 5))
            .SetRecord(27, RecordBuilder(1024, false).Add(StandardInformation()).Build());
    Bytes baad = DeletedFile(u"baad.txt", 5, Text("b"));
    // Replacing the first four bytes changes the record's signature, so the record must be
    // rejected even though the rest is a valid deleted file.
    std::memcpy(baad.data(), "BAAD", 4);
    b.SetRecord(28, baad);  // record 29 stays zeroed
    // The parent 26 is the deleted directory "gone", so this file must be listed under the path
    // "gone".
    b.SetRecord(30, DeletedFile(u"inside.jpeg", 26, Text("in")))
            .SetRecord(31, DeletedFile(u"README", 5, Text("no dot")))
            .SetRecord(32, DeletedFile(u"backup.tar.gz", 5, kGzipOfDots))
            .SetRecord(63, DeletedFile(u"grüße.txt", 5, Text("last")));
    auto u = Search(b);

    struct Expected {
        std::u16string name;
        std::string extension;
        std::u16string path;
        uint32_t record;
        uint32_t size;
        // Only the ".jpeg" entry overrides this default state, because its content fails the type
        // check.
        uint8_t state = KOLVEX_STATE_UNKNOWN_FOUND;
    };
    // "inside.jpeg" holds two bytes that are no JPEG: never whole.
    const std::vector<Expected> expected = {
        {u"first.txt", "txt", u"", 24, 5},
        {u"inside.jpeg", "jpeg", u"gone", 30, 2, KOLVEX_STATE_PARTIAL},
        {u"README", "", u"", 31, 6},             {u"backup.tar.gz", "gz", u"", 32, 24},
        {u"grüße.txt", "txt", u"", 63, 4},
    };
    ASSERT_EQ(u->GetFoundFilesCount(), int(expected.size()));
    for (uint32_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        FoundFileInfo info{};
        info.struct_size = KOLVEX_FOUND_FILE_INFO_SIZE;
        info.request = KOLVEX_INFO_NAMES | KOLVEX_INFO_STATE;
        // The return value holds the bits that were answered. Both were requested, so both must
        // come back.
        ASSERT_EQ(u->GetFileInfo(i, &info), KOLVEX_INFO_NAMES | KOLVEX_INFO_STATE);
        EXPECT_EQ(std::u16string(info.long_name), expected[i].name);
        EXPECT_EQ(std::string(info.extension), expected[i].extension);
        EXPECT_EQ(std::u16string(info.path_wide), expected[i].path);
        EXPECT_STREQ(info.short_name, "");
        EXPECT_STREQ(info.path, "");
        // Unary plus copies the field into a temporary, so EXPECT_EQ does not bind a reference to
        // a packed member.
        EXPECT_EQ(+info.size_low, expected[i].size);
        EXPECT_EQ(+info.size_high, 0u);
        EXPECT_EQ(info.attributes, 0x20);
        EXPECT_EQ(+info.kind, 0);
        EXPECT_EQ(info.state, expected[i].state);
        // Both fields hold the record number minus kFirstUserRecord, which is how a found file
        // leads back to its MFT record.
        EXPECT_EQ(u->files()[i].cluster_as_found, expected[i].record - kFirstUserRecord);
        EXPECT_EQ(u->files()[i].first_cluster, expected[i].record - kFirstUserRecord);
    }
    EXPECT_EQ(Restored(*u, 0), "first");
    // Index 4 is "grüße.txt" from record 63, the last record of the 64-record MFT.
    EXPECT_EQ(Restored(*u, 4), "last");
    // The ".jpeg" whose bytes are no JPEG is written but not called restored.
    EXPECT_EQ(Restored(*u, 1), "<failed>");
    // The failed restore of the ".jpeg" sets this code.
    EXPECT_EQ(GetLastError(), uint32_t(KOLVEX_ERROR_FILE_CORRUPT));
}

TEST(NtfsSearch, DirectoryPaths) {
    VolumeBuilder b(512, 2048, 80);
    // Live and deleted directories, a parent read only when the path needs it
    // (it comes later in the MFT), and references carrying sequence numbers.
    b.SetRecord(30, LiveDirectory(u"docs", 5))
            .SetRecord(31, DeletedDirectory(u"old", 30 | uint64_t(1) << 48))
            .SetRecord(32, DeletedFile(u"deep.txt", 31 | uint64_t(1) << 48, Text("d")))
            // docs' record carries sequence 1: a reference with 9 names an
            // earlier owner of the record, so the file is an orphan.
            .SetRecord(36, DeletedFile(u"earlier.txt", 30 | uint64_t(9) << 48, Text("e")))
            .SetRecord(33, DeletedFile(u"late.txt", 70, Text("l")))
            .SetRecord(70, DeletedDirectory(u"later", 30))
            // A directory by its name's flags only: the pass skips live
            // records without the index flag, the path walk reads it.
            .SetRecord(34, DeletedFile(u"odd.txt", 35, Text("o")))
            .SetRecord(35, LiveDirectory(u"flagless", 5, false))
            // A loop of two directories, and one naming itself.
            .SetRecord(40, LiveDirectory(u"A", 41))
            .SetRecord(41, LiveDirectory(u"B", 40))
            .SetRecord(42, DeletedFile(u"loop.txt", 40, Text("x")))
            .SetRecord(43, LiveDirectory(u"self", 43))
            .SetRecord(44, DeletedFile(u"selfish.txt", 43, Text("x")))
            // The parent record now holds a file (an orphan); parent 0; a
            // parent past the MFT (an orphan too).
            .SetRecord(45, RecordBuilder(1024, true).File(u"reused.dat", 5).Build())
            .SetRecord(46, DeletedFile(u"orphan.txt", 45, Text("x")))
            .SetRecord(47, DeletedFile(u"nowhere.txt", 0, Text("x")))
            .SetRecord(48, DeletedFile(u"beyond.txt", 5000, Text("x")));
    std::unique_ptr<NtfsUndelete> u;
    // A throwaway undeleter is run under a time limit first, so a walk that loops forever fails
    // the test instead of hanging it. The undeleter that is then checked is opened separately.
    ASSERT_TRUE(test::FinishesWithin(std::chrono::seconds(20), [&] {
        NtfsUndelete probe;
        return probe.OpenHandle(MemoryVolume(b.Build()));
    }));
    u = Search(b);
    std::map<std::u16string, std::u16string> paths;
    // Keyed by long name. Every listed name here is distinct, so no entry overwrites another.
    for (uint32_t i = 0; i < u->files().size(); ++i) paths[u->files()[i].long_name] = u->PathOf(i);
    // Example walks: deep.txt goes 32→31 "old"→30 "docs"→5, where the walk stops. loop.txt goes
    // 42→40 "A"→41 "B"→40 again, and the walk stops at the repeat. Parent 0 gives an empty path. A
    // parent past the MFT, a file as parent, or a sequence mismatch gives "$Orphans".
    const std::map<std::u16string, std::u16string> expected = {
        {u"deep.txt", u"docs\\old"}, {u"late.txt", u"docs\\later"}, {u"loop.txt", u"B\\A"},
        {u"selfish.txt", u"self"},   {u"orphan.txt", u"$Orphans"},  {u"nowhere.txt", u""},
        {u"beyond.txt", u"$Orphans"}, {u"odd.txt", u"flagless"},    {u"earlier.txt", u"$Orphans"},
    };
    EXPECT_EQ(paths, expected);
    // Every directory met is cached, deleted or not.
    const auto& cache = u->drive().directory_cache();
    for (uint64_t r : {30, 31, 40, 41, 43, 70}) EXPECT_TRUE(cache.count(r)) << r;
    // Record 45 holds a file, so it is never cached as a directory.
    EXPECT_FALSE(cache.count(45));
}

// Paths made once per directory match, byte for byte, a walk up from each
// file, on random trees with loops, reused records, stale sequence numbers,
// nameless directories and parents that are files or past the MFT.
TEST(NtfsSearch, PathsMatchTheWalkUpFromEachFile) {
    // Fixed seeds keep each of the 300 random volumes reproducible, and SCOPED_TRACE names the one
    // that fails.
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const auto pick = [&](uint32_t n) { return uint32_t(random() % n); };
        const std::u16string names[] = {u"", u"a", u"bb", u"ç", u"dd d"};
        VolumeBuilder b(512, 2048, 80);
        for (uint32_t r = 24; r < 64; ++r) {
            uint64_t parent;
            switch (pick(8)) {
            case 0: parent = 5; break;
            // Two times in three this is parent 0; otherwise it is 5000, past the 80-record MFT.
            case 1: parent = pick(3) ? 0 : 5000; break;
            // 24 + pick(44) spans 24..67. Parents 64..67 fall on zeroed records inside the MFT.
            default: parent = 24 + pick(44); break;  // a few past the records set
            }
            // A reference sequence of 0..3 against a record sequence of 1 or 2 makes mismatches
            // common.
            parent |= uint64_t(pick(4)) << 48;
            const std::u16string& name = names[pick(5)];
            Bytes record;
            switch (pick(6)) {
            case 0: record = LiveDirectory(name, parent); break;
            case 1: record = DeletedDirectory(name, parent); break;
            case 2: record = LiveDirectory(name, parent, false); break;
            case 3: record = RecordBuilder(1024, true).File(u"live" + names[pick(5)], parent).Build(); break;
            // Cases 4 and 5 both land here, so two in six records are deleted files to be listed.
            default: record = DeletedFile(u"f" + names[pick(5)], parent, Text("x")); break;
            }
            record[0x10] = uint8_t(1 + pick(2));  // the record's own sequence
            b.SetRecord(r, record);
        }
        auto u = Search(b);
        // A second, plain drive gives the walk-up path through ReadRecordInfo, which is the
        // reference the search's per-directory paths must match.
        auto walk = OpenDrive(b);
        ASSERT_EQ(walk->error, 0u);
        ASSERT_FALSE(u->files().empty());
        for (uint32_t i = 0; i < u->files().size(); ++i) {
            NtfsRecordInfo info;
            // Adding kFirstUserRecord turns the stored index back into the record number.
            ASSERT_EQ(walk->drive.ReadRecordInfo(u->files()[i].first_cluster + kFirstUserRecord, info), 0u);
            // Both sides go through UTF-8 so a mismatch prints readably.
            EXPECT_EQ(test::ToUtf8(u->PathOf(i)), test::ToUtf8(info.path)) << u->files()[i].first_cluster;
        }
    }
}

// Folders 2,000 deep with 255-character names: every file is listed, under
// its folder's path as far as it fits in the cap; the deeper ones under the
// deepest path that fits, and the limit is noted.
TEST(NtfsSearch, DeepTreeListsEveryFileUnderTheCappedPath) {
    constexpr uint32_t kDepth = 2000;
    constexpr size_t kName = 255;
    std::atomic<uint32_t> notes{0};
    NtfsUndelete u;
    {
        // LimitNotes collects limit flags into `notes` only while this scope is open, so the open
        // must happen inside it.
        LimitNotes scope(notes);
        ASSERT_TRUE(u.OpenHandle(MemoryVolume(crafted::DeepNtfsTree(kDepth, kName))));
    }
    EXPECT_NE(notes.load() & KOLVEX_LIMIT_PATH_LENGTH, 0u);
    ASSERT_EQ(u.files().size(), kDepth);
    // paths[d] is folder d's path. When appending a name would pass kMaxChars, the entry keeps the
    // previous, shorter path.
    std::vector<std::u16string> paths(1);  // by depth, as far as they fit
    for (uint32_t d = 1; d <= kDepth; ++d) {
        // Depth 1 is the bare name. Each deeper level adds a backslash and a 255-character name.
        std::u16string next = paths.back() + (d == 1 ? u"" : u"\\") + crafted::DeepName(d, kName);
        paths.push_back(next.size() <= FolderPaths::kMaxChars ? next : paths.back());
    }
    std::vector<bool> seen(kDepth + 1);
    for (uint32_t i = 0; i < u.files().size(); ++i) {
        const std::string name = test::ToUtf8(u.files()[i].long_name);
        // The file's name carries its depth after one leading character.
        const uint32_t depth = uint32_t(std::stoul(name.substr(1)));
        ASSERT_TRUE(depth >= 1 && depth <= kDepth) << name;
        seen[depth] = true;
        EXPECT_EQ(u.PathOf(i), paths[depth]) << name;
        FoundFileInfo info{};
        info.struct_size = KOLVEX_FOUND_FILE_INFO_SIZE;
        info.request = KOLVEX_INFO_NAMES;
        ASSERT_EQ(u.GetFileInfo(i, &info), KOLVEX_INFO_NAMES);
        // Compares addresses: the info must point at the very string PathOf returns, not at a
        // copy.
        const char16_t* shown = info.path_wide;  // a packed field: no reference to it
        EXPECT_EQ(shown, u.PathOf(i).c_str());
    }
    EXPECT_EQ(std::count(seen.begin() + 1, seen.end(), true), kDepth);
    EXPECT_EQ(paths[4].size(), 4 * kName + 3);
    EXPECT_EQ(paths[kDepth], paths[4]);
    // Memory goes with the folders, not with their depth squared.
    EXPECT_LE(u.folders().size(), size_t(kDepth) + 1);
}

TEST(NtfsSearch, InfoAndRestoreRules) {
    VolumeBuilder b;
    b.SetRecord(30, DeletedFile(u"a.txt", 5, Text("alpha")));
    auto u = Search(b);
    ASSERT_EQ(u->GetFoundFilesCount(), 1);

    FoundFileInfo info;
    // Filling with 0xAB makes any write by GetFileInfo visible in the comparison below.
    std::memset(&info, 0xAB, sizeof info);
    info.struct_size = KOLVEX_FOUND_FILE_INFO_SIZE;
    info.request = 0;
    FoundFileInfo before = info;
    // An empty request answers nothing and leaves every byte as it was.
    EXPECT_EQ(u->GetFileInfo(0, &info), 0);
    EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);

    SetLastError(0);
    // A struct_size one byte short is refused with 87 even though bits are requested.
    info.struct_size = KOLVEX_FOUND_FILE_INFO_SIZE - 1;
    info.request = 7;
    EXPECT_EQ(u->GetFileInfo(0, &info), 0);
    EXPECT_EQ(GetLastError(), 87u);
    SetLastError(0);
    info.struct_size = KOLVEX_FOUND_FILE_INFO_SIZE;
    // Only index 0 exists, so index 1 is out of range.
    EXPECT_EQ(u->GetFileInfo(1, &info), 0);
    EXPECT_EQ(GetLastError(), 87u);
    EXPECT_EQ(u->GetFileInfo(0, nullptr), 0);

    // Not a JPEG: EXIF is never answered, state always is.
    EXPECT_EQ(u->GetFileInfo(0, &info), KOLVEX_INFO_NAMES | KOLVEX_INFO_STATE);
    EXPECT_EQ(u->files()[0].exif_state, FoundFile::ExifCache::NotAvailable);
    EXPECT_EQ(u->GetUndeleterKind(), UndeleterKind::Ntfs);
    // This undeleter returns false here.
    EXPECT_FALSE(u->UpdateFileFirstClusterData());

    SetLastError(0);
    // An out-of-range index is refused with 87 before the target path is used.
    EXPECT_FALSE(u->RestoreErasedFile(1, u"/tmp/never-written"));
    EXPECT_EQ(GetLastError(), 87u);
    EXPECT_FALSE(u->RestoreErasedFile(0, u"/nonexistent-dir/out"));

    // Opening twice is refused; the list stays.
    EXPECT_FALSE(u->OpenHandle(MemoryVolume(b.Build())));
    EXPECT_EQ(u->GetFoundFilesCount(), 1);
}

TEST(NtfsSearch, NonResidentDeletedFileRestoresThroughItsRuns) {
    VolumeBuilder b(512, 2048, 64);
    const uint64_t at = b.first_free_cluster() + 10;
    Bytes first(1024, 'a'), second(512, 'b');
    // The runs name at+5 before `at`. Writing them in the opposite order proves the restore
    // follows the run list, not disk order.
    b.WriteClusters(at + 5, first).WriteClusters(at, second);
    // The data size is 1500 against 1536 allocated (3 × 512). The restore yields 1024 'a' and then
    // 476 'b', cutting the last 36 bytes of the final cluster.
    b.SetRecord(40, RecordBuilder(1024, false)
                            .File(u"two.bin", 5)
                            .Add(NonResidentAttribute(0x80, EncodeRuns({{2, int64_t(at + 5)}, {1, int64_t(at)}}),
                                                      1500, 1536))
                            .Add(ResidentAttribute(0x80, Text("stream"), u"ads"))
                            .Build());
    auto u = Search(b);
    // The named stream is a file of its own, restored from its own data.
    ASSERT_EQ(u->GetFoundFilesCount(), 2);
    EXPECT_EQ(u->files()[0].size, 1500u);
    EXPECT_EQ(Restored(*u, 0), std::string(1024, 'a') + std::string(476, 'b'));
    EXPECT_EQ(u->files()[1].long_name, u"two.bin:ads");
    EXPECT_EQ(u->files()[1].size, 6u);
    EXPECT_EQ(Restored(*u, 1), "stream");
}

// The unnamed stream is the file itself. Each named stream is listed as "name:stream", and its
// extension comes from the stream name after its last dot. "Zone.Identifier" gives "Identifier",
// and "thumbs", with no dot, gives an empty extension.
TEST(NtfsSearch, ANamedStreamIsTypedByItsOwnName) {
    VolumeBuilder b(512, 256, 64);
    b.SetRecord(40, RecordBuilder(1024, false)
                            .File(u"manual.pdf", 5)
                            .Add(ResidentAttribute(0x80, Text("%PDF-1.4"), u""))
                            .Add(ResidentAttribute(0x80, Text(std::string(70, 'z')), u"Zone.Identifier"))
                            .Add(ResidentAttribute(0x80, Text("x"), u"thumbs"))
                            .Build());
    auto u = Search(b);
    ASSERT_EQ(u->GetFoundFilesCount(), 3);
    EXPECT_EQ(u->files()[0].extension, "pdf");
    EXPECT_EQ(u->files()[1].long_name, u"manual.pdf:Zone.Identifier");
    EXPECT_EQ(u->files()[1].size, 70u);
    EXPECT_EQ(u->files()[1].extension, "Identifier");
    EXPECT_EQ(u->files()[2].extension, "");
}

// One run of 4 clusters starting at cluster 100000, far outside this small volume. The search
// still lists the file, and only the restore fails, with code 30.
TEST(NtfsSearch, RestoreOfABrokenRunFails) {
    VolumeBuilder b(512, 256, 64);
    b.SetRecord(40, RecordBuilder(1024, false)
                            .File(u"far.bin", 5)
                            .Add(NonResidentAttribute(0x80, EncodeRuns({{4, 100000}}), 2048, 2048))
                            .Build());
    auto u = Search(b);
    ASSERT_EQ(u->GetFoundFilesCount(), 1);
    SetLastError(0);
    EXPECT_EQ(Restored(*u, 0), "<failed>");
    EXPECT_EQ(GetLastError(), 30u);
}

}  // namespace
