// SPDX-License-Identifier: GPL-3.0-or-later
// Restores that fail honestly, can be cancelled by removing the target,
// write into a descriptor the caller holds, and carry the file's time; and
// the state of files that a truncated volume no longer holds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "fat/fat_undeleter.h"
#include "fat_image_builder.h"
#include "kolvex.h"
#include "ntfs/ntfs_undeleter.h"
#include "ntfs_volume_builder.h"
#include "platform/last_error.h"
#include "platform/text.h"
#include "test_support.h"

using namespace kolvex;
using kolvex::test::DirEntry;
using kolvex::test::FatImage;
using kolvex::test::TempDir;

namespace {

namespace nt = kolvex::ntfs_test;

std::string Deleted(const std::string& name11) { return "\xE5" + name11.substr(1); }

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 31 + seed + (i >> 12));
    return v;
}

std::string AsString(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, uint64_t size = 0) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    std::fclose(f);
    return ok && (size == 0 || truncate(path.c_str(), off_t(size)) == 0);
}

// A file the test holds open, handed to the engine as /proc/self/fd/N.
class HeldTarget {
public:
    explicit HeldTarget(const std::string& path) : path_(path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    ~HeldTarget() {
        if (fd_ >= 0) ::close(fd_);
    }
    HeldTarget(const HeldTarget&) = delete;
    HeldTarget& operator=(const HeldTarget&) = delete;

    std::u16string magic_link() const { return test::ToU16("/proc/self/fd/" + std::to_string(fd_)); }
    struct stat Stat() const {
        struct stat st {};
        ::fstat(fd_, &st);
        return st;
    }
    std::string Contents() const {
        const struct stat st = Stat();
        std::string out(size_t(st.st_size), '\0');
        const ssize_t n = ::pread(fd_, out.data(), out.size(), 0);
        out.resize(n > 0 ? size_t(n) : 0);
        return out;
    }
    const std::string& path() const { return path_; }
    int fd() const { return fd_; }

private:
    std::string path_;
    int fd_ = -1;
};

// Sets TZ for one test: FAT times are local time.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old, had_ = true;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (had_) setenv("TZ", old_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::string old_;
    bool had_ = false;
};

// --- modification time and /proc/self/fd targets -------------------------------

TEST(Restore, IntoAHeldDescriptorWithTheVolumesTime) {
    TempDir dir;
    const auto fat_data = Pattern(1500, 1);
    const auto ntfs_data = nt::Text("resident bytes of an NTFS file");

    // FAT: written 2021-06-15 13:45:30 local time, in a zone three hours
    // east of UTC.
    ScopedTimeZone tz("XYZ-3");
    FatImage img(16, 8192);
    img.WriteCluster(40, fat_data);
    std::vector<uint8_t> entry = DirEntry(Deleted("NOTE    TXT"), 0x20, 40, uint32_t(fat_data.size()));
    const uint16_t date = uint16_t((2021 - 1980) << 9 | 6 << 5 | 15);
    const uint16_t time = uint16_t(13 << 11 | 45 << 5 | 30 / 2);
    entry[0x16] = uint8_t(time);
    entry[0x17] = uint8_t(time >> 8);
    entry[0x18] = uint8_t(date);
    entry[0x19] = uint8_t(date >> 8);
    img.AddRoot(entry);
    const std::string fat_image = img.Save("held-target-fat.img");
    CKolvex fat(KOLVEX_MODE_ALL);
    ASSERT_TRUE(fat.Open(fat_image));
    std::remove(fat_image.c_str());

    // NTFS: $STANDARD_INFORMATION modification time 2020-01-01 00:00:00.5 UTC
    // (the builder writes creation = t, modification = t + 1 tick).
    const uint64_t ticks = (1577836800ull + 11644473600ull) * 10000000ull + 5000000ull;
    nt::VolumeBuilder b;
    b.SetRecord(30, nt::RecordBuilder(1024, false)
                            .Add(nt::StandardInformation(ticks - 1))
                            .Add(nt::FileName(u"note.txt", 5))
                            .Add(nt::ResidentAttribute(0x80, ntfs_data))
                            .Build());
    NtfsUndelete ntfs;
    ASSERT_TRUE(ntfs.OpenHandle(nt::MemoryVolume(b.Build())));

    struct Case {
        const char* what;
        IUndeleter* undeleter;
        std::string data;
        int64_t seconds;
        long nanoseconds;
    };
    const Case cases[] = {
        {"FAT", &fat, AsString(fat_data), 1623764730 - 3 * 3600, 0},
        {"NTFS", &ntfs, AsString(ntfs_data), 1577836800, 500000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeldTarget target(dir / c.what);
        ASSERT_GE(target.fd(), 0);
        // What was there before is replaced, not overwritten in place.
        ASSERT_EQ(::pwrite(target.fd(), std::string(4000, 'x').data(), 4000, 0), 4000);
        ASSERT_TRUE(c.undeleter->RestoreErasedFile(0, target.magic_link().c_str()))
            << "error " << GetLastError();
        EXPECT_EQ(target.Contents(), c.data);
        const struct stat st = target.Stat();
        EXPECT_EQ(int64_t(st.st_mtim.tv_sec), c.seconds);
        EXPECT_EQ(st.st_mtim.tv_nsec, c.nanoseconds);
    }
}

// --- failures -------------------------------------------------------------------

struct LoopDevice {
    std::string device;
    ~LoopDevice() {
        if (!device.empty()) test::RunShell("losetup -d " + test::ShellQuote(device));
    }
};

// A device that fails in the middle of a file: a loop device whose backing
// file is cut after attaching reads nothing past the cut (EIO). The restore
// fails and keeps the bytes it did read.
TEST(Restore, ReadErrorAfterTheFirstChunkFails) {
    if (geteuid() != 0) GTEST_SKIP() << "attaching a loop device needs root";
    TempDir dir;
    constexpr uint32_t kChunk = 5 << 20;
    const auto data = Pattern(12 << 20, 7);
    FatImage img(32, 40000, 8);
    const uint32_t first = 10;
    img.WriteCluster(first, data);
    img.WriteCluster(2, DirEntry(Deleted("BIG     BIN"), 0x20, first, uint32_t(data.size())));
    const std::string image = dir / "volume.img";
    ASSERT_TRUE(WriteFile(image, img.bytes()));

    LoopDevice loop;
    FILE* p = popen(("losetup -f --show " + test::ShellQuote(image) + " 2>/dev/null").c_str(), "r");
    if (p) {
        char buf[256] = {};
        if (std::fgets(buf, sizeof buf, p)) loop.device = std::string(buf, strcspn(buf, "\n"));
        pclose(p);
    }
    if (loop.device.empty()) GTEST_SKIP() << "no loop device available";
    // Cut 7 MiB into the file: the first 5 MiB chunk reads, the second fails.
    const uint64_t cut = img.ClusterOffset(first) + (7 << 20);
    ASSERT_EQ(truncate(image.c_str(), off_t(cut)), 0);

    KolvexHandle h = FindErasedFiles(test::ToU16(loop.device).c_str(), KOLVEX_MODE_ALL);
    ASSERT_NE(h, nullptr) << "error " << KolvexGetLastError();
    ASSERT_EQ(GetFoundFilesCount(h), 1);
    const std::string out = dir / "big.bin";
    EXPECT_EQ(RestoreErasedFile(h, 0, test::ToU16(out).c_str()), 0);
    EXPECT_EQ(KolvexGetLastError(), uint32_t(KOLVEX_ERROR_READ_FAULT));
    // At least the first chunk, up to the cut at most.
    const std::string kept = test::ReadFile(out);
    EXPECT_GE(kept.size(), size_t(kChunk));
    EXPECT_LE(kept.size(), size_t(7 << 20));
    EXPECT_EQ(kept, AsString(data).substr(0, kept.size()));
    CloseErasedFiles(h);
}

// Files whose clusters a truncated image no longer holds are not
// recoverable; a restore of one fails instead of writing a short file.
TEST(Restore, ClustersPastTheEndOfATruncatedImage) {
    TempDir dir;
    FatImage img(16, 8192);  // 512-byte clusters, 4 MiB
    const uint64_t keep = img.ClusterOffset(100);  // the image ends where cluster 100 begins
    img.WriteCluster(90, Pattern(1024, 3));
    struct Case {
        const char* name;
        uint32_t cluster;
        uint32_t size;
        uint8_t state;
    };
    const Case cases[] = {
        {"INSIDE  BIN", 90, 1024, KOLVEX_STATE_INTACT},
        {"TAIL    BIN", 98, 2048, KOLVEX_STATE_NOT_RECOVERABLE},  // its last two clusters are gone
        {"BEYOND  BIN", 200, 100, KOLVEX_STATE_NOT_RECOVERABLE},
        {"NOWHERE BIN", 0x0FFFFF00, 100, KOLVEX_STATE_NOT_RECOVERABLE},  // outside the data area
    };
    for (const Case& c : cases) img.AddRoot(DirEntry(Deleted(c.name), 0x20, c.cluster, c.size));
    const std::string image = dir / "cut.img";
    ASSERT_TRUE(WriteFile(image, img.bytes()));
    ASSERT_EQ(truncate(image.c_str(), off_t(keep)), 0);

    CKolvex fat(KOLVEX_MODE_ALL);
    ASSERT_TRUE(fat.Open(image));
    ASSERT_EQ(fat.files().size(), std::size(cases));
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        FoundFileInfo info{};
        info.struct_size = KOLVEX_FOUND_FILE_INFO_SIZE;
        info.request = KOLVEX_INFO_STATE;
        ASSERT_EQ(fat.GetFileInfo(i, &info), KOLVEX_INFO_STATE);
        EXPECT_EQ(info.state, cases[i].state);
        const bool restored = fat.RestoreErasedFile(i, test::ToU16(dir / "out").c_str());
        EXPECT_EQ(restored, cases[i].state != KOLVEX_STATE_NOT_RECOVERABLE);
    }
    // A recomputation gives the same states.
    ASSERT_TRUE(fat.UpdateFileFirstClusterData());
    for (uint32_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(fat.files()[i].state, cases[i].state);
}

// --- cancellation -----------------------------------------------------------------

// A 1 GiB deleted file on a sparse image: the test unlinks the target once
// the engine has written to it, and the restore stops with 995 long before
// the file's end.
TEST(Restore, RemovingTheTargetCancels) {
    TempDir dir;
    constexpr uint64_t kFileSize = uint64_t(1) << 30;

    // FAT32 of 2 GiB, built small and grown sparse: the file runs over free
    // (zero) FAT entries, so its clusters follow one another.
    const std::string fat_image = dir / "fat.img";
    {
        FatImage img(32, 8192);
        img.WriteCluster(2, DirEntry(Deleted("HUGE    BIN"), 0x20, 100, uint32_t(kFileSize)));
        std::vector<uint8_t>& b = img.bytes();
        const uint32_t total = 4u << 20;  // sectors
        for (int i = 0; i < 4; ++i) b[0x20 + i] = uint8_t(total >> (8 * i));
        ASSERT_TRUE(WriteFile(fat_image, b, uint64_t(total) * 512));
    }
    CKolvex fat(KOLVEX_MODE_ALL);
    ASSERT_TRUE(fat.Open(fat_image));
    ASSERT_EQ(fat.files().size(), 1u);

    // NTFS: one run of 1 GiB on a volume grown sparse to hold it.
    nt::VolumeBuilder b(4096, 256, 40);
    b.SetRecord(30, nt::RecordBuilder(1024, false)
                            .File(u"huge.bin", 5)
                            .Add(nt::NonResidentAttribute(0x80, nt::EncodeRuns({{kFileSize / 4096, 256}}),
                                                          kFileSize, kFileSize))
                            .Build());
    FileHandle ntfs_volume = nt::MemoryVolume(b.Build());
    ASSERT_EQ(ftruncate(ntfs_volume.fd(), off_t(256 * 4096 + kFileSize)), 0);
    NtfsUndelete ntfs;
    ASSERT_TRUE(ntfs.OpenHandle(std::move(ntfs_volume)));
    ASSERT_EQ(ntfs.GetFoundFilesCount(), 1);
    EXPECT_EQ(ntfs.files()[0].state, KOLVEX_STATE_UNKNOWN_FOUND);

    struct Case {
        const char* what;
        IUndeleter* undeleter;
    };
    for (const Case& c : {Case{"FAT", &fat}, Case{"NTFS", &ntfs}}) {
        SCOPED_TRACE(c.what);
        HeldTarget target(dir / c.what);
        ASSERT_GE(target.fd(), 0);
        std::atomic<bool> done{false};
        std::thread remover([&] {
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!done && target.Stat().st_size == 0 && std::chrono::steady_clock::now() < give_up)
                std::this_thread::yield();
            ::unlink(target.path().c_str());
        });
        SetLastError(0);
        const bool restored = c.undeleter->RestoreErasedFile(0, target.magic_link().c_str());
        const uint32_t error = GetLastError();
        done = true;
        remover.join();
        EXPECT_FALSE(restored);
        EXPECT_EQ(error, uint32_t(KOLVEX_ERROR_OPERATION_ABORTED));
        EXPECT_EQ(target.Stat().st_nlink, 0u);
        EXPECT_LT(uint64_t(target.Stat().st_size), kFileSize / 2);
    }
}

}  // namespace
