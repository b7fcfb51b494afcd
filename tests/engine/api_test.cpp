// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fat_image_builder.h"
#include "kolvex.h"
#include "platform/text.h"

using kolvex::Utf8ToUtf16;
using kolvex::test::DirEntry;
using kolvex::test::FatImage;

namespace {

// A JPEG whose APP1 holds a little-endian EXIF block with Make = "Canon".
std::vector<uint8_t> TinyExifJpeg() {
    std::vector<uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0,
                                 1, 0,                    // one entry
                                 0x0F, 0x01, 2, 0, 6, 0, 0, 0, 26, 0, 0, 0,  // Make, ASCII, 6, @26
                                 0, 0, 0, 0,              // no next IFD
                                 'C', 'a', 'n', 'o', 'n', 0};
    std::vector<uint8_t> app1 = {'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), tiff.begin(), tiff.end());
    const size_t len = app1.size() + 2;
    std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE1, uint8_t(len >> 8), uint8_t(len)};
    jpeg.insert(jpeg.end(), app1.begin(), app1.end());
    jpeg.insert(jpeg.end(), {0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9});
    return jpeg;
}

class ApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        FatImage img(16, 8192);
        const std::vector<uint8_t> jpeg = TinyExifJpeg();
        img.WriteCluster(40, jpeg);
        img.AddRoot(DirEntry("\xE5HOTO   JPG", 0x20, 40, uint32_t(jpeg.size())));
        img.WriteCluster(50, std::vector<uint8_t>(300, 'x'));
        img.AddRoot(DirEntry("\xE5OTES   TXT", 0x20, 50, 300));
        notesOffset_ = img.ClusterOffset(50);
        path_ = img.Save(::testing::UnitTest::GetInstance()->current_test_info()->name());
        handle_ = FindErasedFiles(Utf8ToUtf16(path_).c_str(), KOLVEX_MODE_ALL);
        ASSERT_NE(handle_, nullptr);
    }
    void TearDown() override {
        CloseErasedFiles(handle_);
        std::remove(path_.c_str());
    }
    static FoundFileInfo Request(uint32_t flags) {
        FoundFileInfo info;
        std::memset(&info, 0xAB, sizeof info);
        info.struct_size = KOLVEX_FOUND_FILE_INFO_SIZE;
        info.request = flags;
        return info;
    }
    std::string path_;
    KolvexHandle handle_ = nullptr;
    uint64_t notesOffset_ = 0;
};

}  // namespace

TEST(Api, NullHandles) {
    CloseErasedFiles(nullptr);
    EXPECT_EQ(GetFoundFilesCount(nullptr), 0);
    EXPECT_EQ(UpdateFileFirstClusterData(nullptr), 0);
    FoundFileInfo info{};
    info.struct_size = KOLVEX_FOUND_FILE_INFO_SIZE;
    EXPECT_EQ(GetFileInfo(nullptr, 0, &info), 0);
    EXPECT_EQ(RestoreErasedFile(nullptr, 0, u"/tmp/x"), 0);
    EXPECT_EQ(FindErasedFilesOnPartition(nullptr, 0, 7), nullptr);
    EXPECT_EQ(FindErasedFiles(nullptr, 7), nullptr);
}

TEST(Api, MissingAndNonFatVolumes) {
    EXPECT_EQ(FindErasedFiles(u"/nonexistent/volume.img", 7), nullptr);
    EXPECT_EQ(KolvexGetLastError(), uint32_t(KOLVEX_ERROR_FILE_NOT_FOUND));

    // An exFAT boot sector carries none of the FAT type texts.
    FatImage img(16, 8192);
    std::memcpy(img.bytes().data() + 3, "EXFAT   ", 8);
    std::memset(img.bytes().data() + 0x36, 0, 8);
    const std::string path = img.Save("exfat");
    EXPECT_EQ(FindErasedFiles(Utf8ToUtf16(path).c_str(), 7), nullptr);
    EXPECT_EQ(KolvexGetLastError(), uint32_t(KOLVEX_ERROR_INVALID_PARAMETER));
    std::remove(path.c_str());
}

TEST_F(ApiTest, InvalidRequestsSetError87) {
    ASSERT_EQ(GetFoundFilesCount(handle_), 2);
    FoundFileInfo info = Request(KOLVEX_INFO_ALL);
    EXPECT_EQ(GetFileInfo(handle_, 2, &info), 0);
    EXPECT_EQ(KolvexGetLastError(), uint32_t(KOLVEX_ERROR_INVALID_PARAMETER));
    info.struct_size = uint16_t(KOLVEX_FOUND_FILE_INFO_SIZE - 1);
    EXPECT_EQ(GetFileInfo(handle_, 0, &info), 0);
    EXPECT_EQ(KolvexGetLastError(), uint32_t(KOLVEX_ERROR_INVALID_PARAMETER));
    EXPECT_EQ(GetFileInfo(handle_, 0, nullptr), 0);
    EXPECT_EQ(RestoreErasedFile(handle_, 5, u"/tmp/never"), 0);
}

// A caller built before title and author passes the shorter block: it is
// served as before, and nothing past its end is written, whatever it asks.
TEST_F(ApiTest, BlockWithoutTitleStillAccepted) {
    FoundFileInfo info = Request(KOLVEX_INFO_ALL | KOLVEX_INFO_TITLE);
    info.struct_size = KOLVEX_FOUND_FILE_INFO_SIZE_V1;
    EXPECT_EQ(GetFileInfo(handle_, 0, &info), KOLVEX_INFO_ALL);
    EXPECT_STREQ(info.exif.make, "Canon");
    const auto* tail = reinterpret_cast<const uint8_t*>(&info) + KOLVEX_FOUND_FILE_INFO_SIZE_V1;
    for (size_t i = 0; i < sizeof info - KOLVEX_FOUND_FILE_INFO_SIZE_V1; ++i) EXPECT_EQ(tail[i], 0xAB) << i;
}

TEST_F(ApiTest, RequestFlagsZeroChangesNothing) {
    FoundFileInfo info = Request(0);
    const FoundFileInfo before = info;
    EXPECT_EQ(GetFileInfo(handle_, 0, &info), 0);
    EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
}

TEST_F(ApiTest, ExifIsReadOnceAndCached) {
    FoundFileInfo first = Request(KOLVEX_INFO_ALL);
    ASSERT_EQ(GetFileInfo(handle_, 0, &first), KOLVEX_INFO_ALL);
    EXPECT_STREQ(first.exif.make, "Canon");
    EXPECT_EQ(first.exif.exif_present, 1);
    EXPECT_STREQ(first.extension, "JPG");
    EXPECT_EQ(first.state, KOLVEX_STATE_INTACT);
    FoundFileInfo second = Request(KOLVEX_INFO_ALL);
    ASSERT_EQ(GetFileInfo(handle_, 0, &second), KOLVEX_INFO_ALL);
    EXPECT_EQ(std::memcmp(&first.exif, &second.exif, sizeof(ExifInfo)), 0);
    // Packed fields are copied out before comparing (no references to them).
    const char16_t* first_name = first.long_name;
    const char16_t* second_name = second.long_name;
    EXPECT_EQ(first_name, second_name);  // same engine memory

    // A text file never has EXIF data.
    FoundFileInfo text = Request(KOLVEX_INFO_ALL);
    EXPECT_EQ(GetFileInfo(handle_, 1, &text), KOLVEX_INFO_NAMES | KOLVEX_INFO_STATE);
}

TEST_F(ApiTest, FailedPartitionOpenLeavesParentUsable) {
    EXPECT_EQ(FindErasedFilesOnPartition(handle_, 99, 7), nullptr);
    EXPECT_EQ(KolvexGetLastError(), uint32_t(KOLVEX_ERROR_INVALID_PARAMETER));
    // Record 1 holds text, not a boot sector.
    EXPECT_EQ(FindErasedFilesOnPartition(handle_, 1, 7), nullptr);
    EXPECT_EQ(GetFoundFilesCount(handle_), 2);
    EXPECT_EQ(UpdateFileFirstClusterData(handle_), 1);
}

TEST_F(ApiTest, PartitionInsideAVolumeIsListed) {
    // Put a whole small FAT12 volume into the data area of the outer one and
    // point a deleted entry at it.
    FatImage inner(12, 1440, 1, 224);
    inner.AddRoot(DirEntry("\xE5NNER   TXT", 0x20, 5, 10));
    CloseErasedFiles(handle_);
    FatImage outer(16, 8192);
    outer.WriteCluster(100, inner.bytes());
    outer.AddRoot(DirEntry("\xE5ISK    IMG", 0x20, 100, uint32_t(inner.bytes().size())));
    std::remove(path_.c_str());
    path_ = outer.Save("outer");
    handle_ = FindErasedFiles(Utf8ToUtf16(path_).c_str(), KOLVEX_MODE_ALL);
    ASSERT_NE(handle_, nullptr);
    KolvexHandle part = FindErasedFilesOnPartition(handle_, 0, KOLVEX_MODE_ALL);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(GetFoundFilesCount(part), 1);
    CloseErasedFiles(handle_);  // the partition keeps its own handle
    handle_ = nullptr;
    FoundFileInfo info = Request(KOLVEX_INFO_NAMES);
    EXPECT_EQ(GetFileInfo(part, 0, &info), KOLVEX_INFO_NAMES);
    EXPECT_EQ(std::u16string(info.long_name), u"σNNER.TXT");
    CloseErasedFiles(part);
}

// A descriptor the caller holds read-only is read through, even once the
// image has lost its name; one open for writing is never used as it is.
TEST_F(ApiTest, VolumeThroughCallersDescriptor) {
    const int readOnly = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(readOnly, 0);
    const std::string unlinked = path_ + ".held";
    ASSERT_EQ(std::rename(path_.c_str(), unlinked.c_str()), 0);
    ASSERT_EQ(::unlink(unlinked.c_str()), 0);
    for (const std::string prefix : {"/proc/self/fd/", "/dev/fd/"}) {
        KolvexHandle handle = FindErasedFiles(Utf8ToUtf16(prefix + std::to_string(readOnly)).c_str(), KOLVEX_MODE_ALL);
        ASSERT_NE(handle, nullptr) << prefix;
        EXPECT_EQ(GetFoundFilesCount(handle), 2);
        CloseErasedFiles(handle);
    }
    // The handle kept a descriptor of its own.
    KolvexHandle handle = FindErasedFiles(Utf8ToUtf16("/dev/fd/" + std::to_string(readOnly)).c_str(), KOLVEX_MODE_ALL);
    ::close(readOnly);
    ASSERT_NE(handle, nullptr);
    const std::string out = ::testing::TempDir() + "held_notes.txt";
    EXPECT_EQ(RestoreErasedFile(handle, 1, Utf8ToUtf16(out).c_str()), 1);
    CloseErasedFiles(handle);
    std::remove(out.c_str());
    EXPECT_EQ(FindErasedFiles(Utf8ToUtf16("/proc/self/fd/999999").c_str(), KOLVEX_MODE_ALL), nullptr);
}

// A file's ranges are what its restore reads, found without writing.
TEST_F(ApiTest, FileVolumeRangesCoverTheFileAndWriteNothing) {
    uint32_t notes = 0;
    for (uint32_t i = 0; i < 2; ++i) {
        FoundFileInfo info = Request(KOLVEX_INFO_NAMES);
        ASSERT_NE(GetFileInfo(handle_, i, &info), 0);
        if (std::string(info.extension) == "TXT") notes = i;
    }
    EXPECT_EQ(GetFileVolumeRanges(handle_, notes, nullptr, 0), 1);
    uint64_t ranges[4] = {};
    ASSERT_EQ(GetFileVolumeRanges(handle_, notes, ranges, 2), 1);
    EXPECT_LE(ranges[0], notesOffset_);
    EXPECT_GE(ranges[0] + ranges[1], notesOffset_ + 300);
    EXPECT_LT(ranges[0] + ranges[1], notesOffset_ + 8192 + 1);
    EXPECT_EQ(GetFileVolumeRanges(handle_, 9, ranges, 2), -1);
    EXPECT_EQ(GetFileVolumeRanges(handle_, notes, nullptr, 2), -1);
    EXPECT_EQ(KolvexGetLastError(), uint32_t(KOLVEX_ERROR_INVALID_PARAMETER));
    // A restore after the dry one still writes.
    const std::string out = ::testing::TempDir() + "after_ranges.txt";
    EXPECT_EQ(RestoreErasedFile(handle_, notes, Utf8ToUtf16(out).c_str()), 1);
    struct stat st {};
    EXPECT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 300);
    std::remove(out.c_str());
}

namespace {

uint32_t IndexOfExtension(KolvexHandle handle, const char* extension) {
    for (uint32_t i = 0; i < uint32_t(GetFoundFilesCount(handle)); ++i) {
        FoundFileInfo info{};
        info.struct_size = KOLVEX_FOUND_FILE_INFO_SIZE;
        info.request = KOLVEX_INFO_NAMES;
        if (GetFileInfo(handle, i, &info) != 0 && std::string(info.extension) == extension) return i;
    }
    return UINT32_MAX;
}

std::string FileText(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

}  // namespace

// A file over bytes the caller says were never read is partial and its
// restore fails with 1392 after writing what it read; the other file and a
// handle without ranges are untouched.
TEST_F(ApiTest, UnreadRangesMakeTheFileOverThemPartial) {
    const uint32_t notes = IndexOfExtension(handle_, "TXT");
    const uint32_t photo = IndexOfExtension(handle_, "JPG");
    ASSERT_NE(notes, UINT32_MAX);
    ASSERT_NE(photo, UINT32_MAX);
    auto stateOf = [&](uint32_t index) {
        FoundFileInfo info = Request(KOLVEX_INFO_NAMES | KOLVEX_INFO_STATE);
        EXPECT_NE(GetFileInfo(handle_, index, &info), 0);
        return std::pair<int, bool>(info.state, (info.attributes & KOLVEX_ATTR_UNREAD) != 0);
    };
    const auto notesBefore = stateOf(notes);
    const auto photoBefore = stateOf(photo);
    EXPECT_EQ(notesBefore, std::make_pair(int(KOLVEX_STATE_INTACT), false));
    EXPECT_FALSE(photoBefore.second);

    const uint64_t hole[] = {notesOffset_ + 100, 512, 0, 0, notesOffset_ + 200, 16};
    ASSERT_EQ(KolvexSetUnreadRanges(handle_, hole, 3), 1);
    EXPECT_EQ(stateOf(notes), std::make_pair(int(KOLVEX_STATE_PARTIAL), true));
    EXPECT_EQ(stateOf(notes), std::make_pair(int(KOLVEX_STATE_PARTIAL), true));  // from the cache
    EXPECT_EQ(stateOf(photo), photoBefore);
    // Asked for the state alone, the bit still says it.
    FoundFileInfo bare = Request(KOLVEX_INFO_STATE);
    ASSERT_EQ(GetFileInfo(handle_, notes, &bare), KOLVEX_INFO_STATE);
    EXPECT_EQ(bare.state, KOLVEX_STATE_PARTIAL);
    EXPECT_NE(bare.attributes & KOLVEX_ATTR_UNREAD, 0);

    const std::string out = ::testing::TempDir() + "unread_notes.txt";
    std::remove(out.c_str());
    EXPECT_EQ(RestoreErasedFile(handle_, notes, Utf8ToUtf16(out).c_str()), 0);
    EXPECT_EQ(KolvexGetLastError(), uint32_t(KOLVEX_ERROR_FILE_CORRUPT));
    EXPECT_STRNE(KolvexGetLastErrorMessage(), "");
    EXPECT_EQ(FileText(out), std::string(300, 'x'));
    std::remove(out.c_str());
    EXPECT_EQ(GetFileVolumeRanges(handle_, notes, nullptr, 0), 1);

    // Cleared, everything is as it was.
    ASSERT_EQ(KolvexSetUnreadRanges(handle_, nullptr, 0), 1);
    EXPECT_EQ(stateOf(notes), notesBefore);
    EXPECT_EQ(RestoreErasedFile(handle_, notes, Utf8ToUtf16(out).c_str()), 1);
    std::remove(out.c_str());

    // A hole beside the file leaves it whole.
    const uint64_t beside[] = {notesOffset_ + 8192, 512, 0, notesOffset_};
    ASSERT_EQ(KolvexSetUnreadRanges(handle_, beside, 2), 1);
    EXPECT_EQ(stateOf(notes), notesBefore);

    const uint64_t overflowing[] = {UINT64_MAX - 4, 8};
    EXPECT_EQ(KolvexSetUnreadRanges(handle_, overflowing, 1), 0);
    EXPECT_EQ(KolvexGetLastError(), uint32_t(KOLVEX_ERROR_INVALID_PARAMETER));
    EXPECT_EQ(KolvexSetUnreadRanges(handle_, nullptr, 1), 0);
    EXPECT_EQ(KolvexSetUnreadRanges(nullptr, beside, 1), 0);
    EXPECT_EQ(stateOf(notes), notesBefore);  // the failed calls changed nothing
}

// Past the bound, holes are joined with their neighbours, never dropped: one
// byte among far more holes than are kept still marks the file over it.
TEST_F(ApiTest, TooManyUnreadRangesAreJoinedNotDropped) {
    const uint32_t notes = IndexOfExtension(handle_, "TXT");
    ASSERT_NE(notes, UINT32_MAX);
    std::vector<uint64_t> holes;
    for (uint64_t offset = 0; holes.size() < 2 * 4'500'000; offset += 2) {
        if (offset >= notesOffset_ && offset < notesOffset_ + 8192) continue;
        holes.push_back(offset);
        holes.push_back(1);
    }
    holes.push_back(notesOffset_ + 150);
    holes.push_back(1);
    ASSERT_EQ(KolvexSetUnreadRanges(handle_, holes.data(), uint32_t(holes.size() / 2)), 1);
    FoundFileInfo info = Request(KOLVEX_INFO_NAMES | KOLVEX_INFO_STATE);
    ASSERT_NE(GetFileInfo(handle_, notes, &info), 0);
    EXPECT_EQ(info.state, KOLVEX_STATE_PARTIAL);
    EXPECT_NE(info.attributes & KOLVEX_ATTR_UNREAD, 0);
}

// Why a restore failed, in words: the step and the system's reason.
TEST_F(ApiTest, FailedRestoreSaysWhy) {
    const uint32_t notes = IndexOfExtension(handle_, "TXT");
    const std::string existing = ::testing::TempDir() + "restore_exists.txt";
    { std::ofstream(existing) << "there"; }
    // A device that is always full, as the caller's own descriptor.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    const struct {
        std::string target;
        uint32_t code;
        const char* message;
    } cases[] = {
            {::testing::TempDir() + "no/such/folder/x.txt", KOLVEX_ERROR_FILE_NOT_FOUND,
             "create the target: No such file or directory"},
            {existing, KOLVEX_ERROR_FILE_EXISTS, "create the target: File exists"},
            {"/proc/self/fd/999999", KOLVEX_ERROR_READ_FAULT, "open the target: Bad file descriptor"},
            {"/proc/self/fd/" + std::to_string(full), KOLVEX_ERROR_DISK_FULL,
             "write the target: No space left on device"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RestoreErasedFile(handle_, notes, Utf8ToUtf16(c.target).c_str()), 0) << c.target;
        EXPECT_EQ(KolvexGetLastError(), c.code) << c.target;
        EXPECT_STREQ(KolvexGetLastErrorMessage(), c.message) << c.target;
    }
    // An error the engine itself decides has no system words, or none at all.
    EXPECT_EQ(RestoreErasedFile(handle_, 99, u"/tmp/never"), 0);
    EXPECT_EQ(KolvexGetLastError(), uint32_t(KOLVEX_ERROR_INVALID_PARAMETER));
    EXPECT_STREQ(KolvexGetLastErrorMessage(), "");
    ::close(full);
    std::remove(existing.c_str());
}

// The code page belongs to the handle: two handles in one process read the
// same short name in two code pages.
TEST(Api, CodePageIsASettingOfTheHandle) {
    FatImage img(16, 8192);
    img.WriteCluster(40, std::vector<uint8_t>(100, 'y'));
    img.AddRoot(DirEntry("\xE5\xE9LE    TXT", 0x20, 40, 100));
    const std::string path = img.Save("codepage_handles");
    const std::u16string volume = Utf8ToUtf16(path);
    auto longName = [](KolvexHandle handle) {
        FoundFileInfo info{};
        info.struct_size = KOLVEX_FOUND_FILE_INFO_SIZE;
        info.request = KOLVEX_INFO_NAMES;
        EXPECT_NE(GetFileInfo(handle, 0, &info), 0);
        return std::u16string(info.long_name ? info.long_name : u"");
    };
    KolvexOpenOptions western{KOLVEX_OPEN_OPTIONS_SIZE, 437};
    KolvexOpenOptions cyrillic{KOLVEX_OPEN_OPTIONS_SIZE, 866};
    KolvexHandle a = FindErasedFilesWithOptions(volume.c_str(), KOLVEX_MODE_ALL, &western);
    KolvexHandle b = FindErasedFilesWithOptions(volume.c_str(), KOLVEX_MODE_ALL, &cyrillic);
    KolvexHandle plain = FindErasedFiles(volume.c_str(), KOLVEX_MODE_ALL);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(longName(a).substr(1), u"\u0398LE.TXT");  // CP437 0xE9: Greek capital theta
    EXPECT_EQ(longName(b).substr(1), u"\u0449LE.TXT");  // CP866 0xE9: Cyrillic small shcha
    EXPECT_EQ(longName(plain), longName(a));            // 437 when none is given
    CloseErasedFiles(a);
    CloseErasedFiles(b);
    CloseErasedFiles(plain);

    KolvexOpenOptions tooSmall{1, 866};
    EXPECT_EQ(FindErasedFilesWithOptions(volume.c_str(), KOLVEX_MODE_ALL, &tooSmall), nullptr);
    EXPECT_EQ(KolvexGetLastError(), uint32_t(KOLVEX_ERROR_INVALID_PARAMETER));
    std::remove(path.c_str());
}
