// SPDX-License-Identifier: GPL-3.0-or-later
// One table over FAT volumes whose records claim what their bytes do not
// bear out: clusters the FAT calls free that hold another file's bytes, a
// size of 4 GiB on a chain that loops, a folder chain past the end of a
// truncated image, folders nested thousands deep. A record is intact only
// when its bytes confirm it, a restore writes no byte the claim does not
// own, and every listing ends. Intact photos on FAT16 and FAT32 are the
// controls in the same table.
//
// Volumes: tools/make-claims-fixtures (mkfs.fat and mtools) and the shapes
// of claims_images.h, built here.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "claims_images.h"
#include "kolvex.h"
#include "test_support.h"

namespace {

using namespace kolvex::test;
namespace fs = std::filesystem;

enum class Listed {
    Intact,             // state 1
    Partial,            // state 3
    NotIntact,          // anything but 1
    IntactOnlyIfExact,  // 3, or 1 with a restore that gives the original bytes
    Any                 // only that the listing ends and answers
};

enum class Restore {
    None,
    Exact,          // returns 1 and writes the original bytes
    FailsCorrupt,   // returns 0, error 1392; what was written stays, no more than the size
    FailsInChain,   // returns 0; nothing past the chain's own clusters is written
};

constexpr size_t kAnyCount = std::numeric_limits<size_t>::max();
// Paths longer than a restore on Linux can use (PATH_MAX, in UTF-16 units
// here) cost memory by the depth of a crafted tree, not by the volume.
constexpr size_t kPathCap = 4096;

struct Case {
    const char* name;
    const char* image;     // a fixture of tools/make-claims-fixtures, or a shape built here
    const char* record;    // "path\name" ends with this ("?" any one character); "" every record
    size_t count;          // records it matches
    Listed listed;
    Restore restore;
    const char* original;  // beside the fixture, for Exact
    uint64_t max_written;  // FailsInChain
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"Fat16IntactPhoto", "card16", "P\\?MG_0002.JPG", 1, Listed::Intact, Restore::Exact,
     "img_0002.jpg", 0},
    {"Fat32IntactPhoto", "photo32", "\\?HOTO32.JPG", 1, Listed::Intact, Restore::Exact,
     "photo32.jpg", 0},
    {"Fat16PhotoUnderDeletedRandomFile", "card16", "D\\?MG_0001.JPG", 1, Listed::Partial,
     Restore::FailsCorrupt, nullptr, 0},
    {"Fat16LoopClaiming4GiB", "loop", "\\?OOP0000.BIN", 1, Listed::NotIntact,
     Restore::FailsInChain, nullptr, 2 * 512},
    {"Fat16TruncatedImageLoopPastItsEnd", "truncated", "\\?OOT.TXT", 1, Listed::Any, Restore::None,
     nullptr, 0},
    {"Fat16Tree2000DeepLongNames", "deep", "", 2000, Listed::Any, Restore::None, nullptr, 0},
    {"Fat16Tree20000FilesAtDepth128", "wide", "", 20000, Listed::Any, Restore::None, nullptr, 0},
    {"Fat16PhotoInThreePieces", "pieces16", "\\?IECES.JPG", 1, Listed::IntactOnlyIfExact,
     Restore::Exact, "pieces.jpg", 0},
    {"Fat16DeletedPhotoInAGap", "pieces16", "\\?AP.JPG", 1, Listed::Intact, Restore::Exact,
     "gap.jpg", 0},
    {"Fat16PhotoInDeletedFolderInAGap", "pieces16", "LD\\?NNER.JPG", 1, Listed::Intact,
     Restore::Exact, "inner.jpg", 0},
};

std::string ClaimsDir() {
    const std::string dir = FixturesDir();
    return dir.empty() ? dir : dir + "/claims";
}

bool IsFixture(const std::string& image) {
    return image == "card16" || image == "pieces16" || image == "photo32";
}

void WriteBytes(const std::vector<uint8_t>& bytes, const std::string& path) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The image of a row: a fixture's path, or a shape written into dir.
std::string ImageFor(const std::string& image, const TempDir& dir) {
    if (IsFixture(image)) return ClaimsDir() + "/" + image + ".img";
    const std::string path = dir / (image + ".img");
    if (image == "loop") WriteBytes(LoopImage(16, 1).bytes(), path);
    else if (image == "truncated") WriteBytes(TruncatedImage(), path);
    else if (image == "deep") WriteBytes(TreeImage(16, 2000, 255, 1, 0).bytes(), path);
    else if (image == "wide") WriteBytes(TreeImage(16, 128, 255, 0, 20000).bytes(), path);
    return path;
}

bool EndsWithPattern(std::u16string_view where, std::u16string_view pattern) {
    if (pattern.size() > where.size()) return false;
    const std::u16string_view tail = where.substr(where.size() - pattern.size());
    for (size_t i = 0; i < pattern.size(); ++i)
        if (pattern[i] != u'?' && pattern[i] != tail[i]) return false;
    return true;
}

struct Record {
    uint32_t index;
    std::u16string where;  // its last 120 characters
    size_t path_chars;
    uint64_t size;
    uint8_t state;
};

// Everything the row asserts, run in a child process so that a walk that
// never ends fails this row instead of stalling the run.
void CheckRow(const Case& c, const std::string& image, const TempDir& out) {
    KolvexHandle h = FindErasedFiles(ToU16(image).c_str(), KOLVEX_MODE_ALL);
    ASSERT_NE(h, nullptr) << "error " << KolvexGetLastError();
    std::vector<Record> matched;
    std::string shown;
    const int32_t count = GetFoundFilesCount(h);
    for (int32_t i = 0; i < count; ++i) {
        FoundFileInfo info{};
        info.struct_size = KOLVEX_FOUND_FILE_INFO_SIZE;
        info.request = KOLVEX_INFO_NAMES | KOLVEX_INFO_STATE;
        EXPECT_NE(GetFileInfo(h, uint32_t(i), &info), 0);
        const std::u16string where = U16(info.path_wide) + u"\\" + U16(info.long_name);
        // The tail only: paths in a crafted tree may be very long.
        Record r{uint32_t(i), where.substr(where.size() > 120 ? where.size() - 120 : 0),
                 std::char_traits<char16_t>::length(info.path_wide ? info.path_wide : u""),
                 uint64_t(info.size_high) << 32 | info.size_low, info.state};
        if (i < 40)
            shown += "  " + ToUtf8(r.where) + " size " + std::to_string(r.size) + " state " +
                     std::to_string(r.state) + "\n";
        if (EndsWithPattern(where, ToU16(c.record))) matched.push_back(r);
    }
    if (c.count != kAnyCount) {
        EXPECT_EQ(matched.size(), c.count) << "records (first 40 of " << count << "):\n" << shown;
    }
    for (const Record& r : matched) {
        EXPECT_LE(r.path_chars, kPathCap) << "a path of " << r.path_chars << " characters";
        if (r.path_chars > kPathCap) break;  // one says it for all
    }
    if (c.count == 1 && matched.size() == 1) {
        const Record& r = matched.front();
        switch (c.listed) {
        case Listed::Intact: EXPECT_EQ(r.state, KOLVEX_STATE_INTACT); break;
        case Listed::Partial: EXPECT_EQ(r.state, KOLVEX_STATE_PARTIAL); break;
        case Listed::NotIntact: EXPECT_NE(r.state, KOLVEX_STATE_INTACT); break;
        case Listed::IntactOnlyIfExact:
            EXPECT_TRUE(r.state == KOLVEX_STATE_INTACT || r.state == KOLVEX_STATE_PARTIAL)
                << "state " << int(r.state);
            break;
        case Listed::Any: break;
        }
        const std::string target = out / ("restored-" + std::string(c.name));
        const bool restore = c.restore != Restore::None &&
                             (c.listed != Listed::IntactOnlyIfExact || r.state == KOLVEX_STATE_INTACT);
        if (restore) {
            const uint8_t ok = RestoreErasedFile(h, r.index, ToU16(target).c_str());
            const uint32_t error = KolvexGetLastError();
            std::error_code ec;
            const bool exists = fs::exists(target, ec);
            const uint64_t written = exists ? fs::file_size(target, ec) : 0;
            switch (c.restore) {
            case Restore::Exact:
                EXPECT_EQ(ok, 1) << "error " << error;
                EXPECT_TRUE(ReadFile(target) == ReadFile(ClaimsDir() + "/" + c.original))
                    << "restored " << written << " bytes, not the original's "
                    << fs::file_size(ClaimsDir() + "/" + c.original, ec);
                break;
            case Restore::FailsCorrupt:
                EXPECT_EQ(ok, 0) << "restored " << written << " bytes";
                EXPECT_EQ(error, uint32_t(KOLVEX_ERROR_FILE_CORRUPT));
                EXPECT_TRUE(exists) << "the bytes written before the failure are kept";
                EXPECT_LE(written, r.size);
                break;
            case Restore::FailsInChain:
                EXPECT_EQ(ok, 0) << "restored " << written << " bytes";
                EXPECT_NE(error, uint32_t(KOLVEX_ERROR_SUCCESS));
                EXPECT_LE(written, c.max_written);
                break;
            case Restore::None: break;
            }
        }
    }
    CloseErasedFiles(h);
}

enum class Outcome { Passed, Failed, TimedOut };
constexpr rlim_t kMaxTarget = 64u << 20;

// FinishesWithin, telling a failed child from one that overran.
Outcome RunInChild(std::chrono::seconds limit, const std::function<void()>& body) {
    std::fflush(nullptr);  // the child would print the parent's buffered output again
    bool overran = true;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = FinishesWithin(limit, [&] {
        // A restore that believes a 4 GiB claim would fill the disk; past
        // this it fails with EFBIG instead, which is failure enough.
        const rlimit cap{kMaxTarget, kMaxTarget};
        setrlimit(RLIMIT_FSIZE, &cap);
        std::signal(SIGXFSZ, SIG_IGN);
        body();
        std::fflush(nullptr);
        return !::testing::Test::HasFailure();
    });
    if (!ok) overran = std::chrono::steady_clock::now() - start >= limit;
    return ok ? Outcome::Passed : overran ? Outcome::TimedOut : Outcome::Failed;
}

class Claims : public ::testing::TestWithParam<Case> {};

TEST_P(Claims, StateAndRestoreFollowTheBytes) {
    const Case& c = GetParam();
    if (IsFixture(c.image)) {
        if (ClaimsDir().empty()) GTEST_SKIP() << "KOLVEX_FIXTURES_DIR is not set";
        ASSERT_TRUE(fs::exists(ClaimsDir() + "/" + c.image + ".img"))
            << "run tools/make-claims-fixtures";
    }
    TempDir dir;
    const std::string image = ImageFor(c.image, dir);
    const std::string before = FileMd5(image);
    const Outcome outcome = RunInChild(std::chrono::seconds(60), [&] { CheckRow(c, image, dir); });
    EXPECT_FALSE(outcome == Outcome::TimedOut) << "the listing or restore did not end within 60 s";
    EXPECT_FALSE(outcome == Outcome::Failed) << "the row failed: see above";
    EXPECT_EQ(FileMd5(image), before) << "the volume was written to";
}

INSTANTIATE_TEST_SUITE_P(FatVolumes, Claims, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
