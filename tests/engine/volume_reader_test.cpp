// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

#include "fat/fat_undeleter.h"
#include "fat_image_builder.h"
#include "io/stream.h"
#include "io/volume_reader.h"

using namespace kolvex;

namespace {

// A memory file holding bytes 0, 1, 2, ... (mod 251).
FileHandle PatternFile(size_t size) {
    int fd = ::memfd_create("volume", MFD_CLOEXEC);
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i % 251);
    EXPECT_EQ(::write(fd, bytes.data(), size), ssize_t(size));
    return FileHandle(fd);
}

FatGeometry SectorGeometry() {
    FatGeometry g;  // no FAT type: 512-byte units
    g.cluster_bound = 100;
    return g;
}

}  // namespace

TEST(VolumeReader, MissReadsWholeSectorsAndHitsAreServedFromTheWindow) {
    FileHandle file = PatternFile(8192);
    FatGeometry g = SectorGeometry();
    VolumeReader reader(&file, &g, 4096, 0);
    uint8_t out[32];
    uint32_t n = 0;
    reader.Seek(1000, 0);
    ASSERT_TRUE(reader.Read(out, 32, &n, false));
    EXPECT_EQ(n, 32u);
    EXPECT_EQ(out[0], uint8_t(1000 % 251));
    EXPECT_EQ(reader.window_start(), 512u);
    EXPECT_EQ(reader.window_length(), 1024u);
    EXPECT_EQ(reader.system_reads(), 1u);

    ASSERT_TRUE(reader.Read(out, 32, &n, false));  // 1032..1063: a hit
    EXPECT_EQ(out[0], uint8_t(1032 % 251));
    EXPECT_EQ(reader.system_reads(), 1u);

    reader.Seek(1536 - 32, 0);  // ends exactly at the window's end: a miss
    ASSERT_TRUE(reader.Read(out, 32, &n, false));
    EXPECT_EQ(reader.system_reads(), 2u);
}

TEST(VolumeReader, NullDestinationNeedsAlignedPosition) {
    FileHandle file = PatternFile(8192);
    FatGeometry g = SectorGeometry();
    VolumeReader reader(&file, &g, 4096, 0);
    uint32_t n = 0;
    reader.Seek(1000, 0);
    EXPECT_FALSE(reader.Read(nullptr, 32, &n, false));
    reader.Seek(1024, 0);
    EXPECT_TRUE(reader.Read(nullptr, 512, &n, false));
    EXPECT_EQ(reader.buffer()[0], uint8_t(1024 % 251));
}

TEST(VolumeReader, TooLargeAndPastTheEnd) {
    FileHandle file = PatternFile(2048);
    FatGeometry g = SectorGeometry();
    VolumeReader reader(&file, &g, 1024, 0);
    uint8_t out[4096];
    uint32_t n = 0;
    EXPECT_FALSE(reader.Read(out, 2048, &n, false));  // more than the buffer holds
    EXPECT_EQ(reader.window_length(), 0u);
    reader.Seek(1536, 0);
    EXPECT_TRUE(reader.Read(out, 1000, &n, false) || n > 0);
    EXPECT_EQ(n, 512u);  // only what the volume has
    reader.Seek(4096, 0);
    EXPECT_TRUE(reader.Read(out, 16, &n, false));
    EXPECT_EQ(n, 0u);
}

TEST(MemoryStream, SeekReadWrite) {
    MemoryStream s(10);
    EXPECT_EQ(s.Seek(0, 2), 10u);
    uint8_t buf[4] = {1, 2, 3, 4};
    uint32_t n = 0;
    EXPECT_FALSE(s.Write(buf, 4, &n));  // never grows
    s.Seek(8, 0);
    EXPECT_TRUE(s.Read(buf, 4, &n));
    EXPECT_EQ(n, 2u);
    s.SetSize(12);
    s.Seek(8, 0);
    EXPECT_TRUE(s.Write(buf, 4, &n));
    EXPECT_EQ(s.GetSize(), 12u);
}

// A deleted file's first free FAT entry means its chain was cleared: the
// rest is read from the clusters that follow, whatever later entries say.
TEST(FatClaim, FreeEntryMakesTheRestConsecutive) {
    test::FatImage img(16, 4096);
    img.SetFat(11, 30);  // a later entry that must be ignored
    for (uint32_t c : {10u, 11u, 12u, 30u}) img.WriteCluster(c, std::vector<uint8_t>(512, uint8_t(c)));
    img.AddRoot(test::DirEntry("\xE5" "OW     BIN", 0x20, 10, 1300));
    const std::string path = img.Save("linear");
    CKolvex fat(KOLVEX_MODE_ALL);
    ASSERT_TRUE(fat.Open(path));
    ASSERT_EQ(fat.files().size(), 1u);
    ASSERT_TRUE(fat.UpdateFileFirstClusterData());
    const ClaimedExtents claim = fat.ClaimOf(fat.files()[0]);
    ASSERT_EQ(claim.runs.size(), 1u);
    EXPECT_EQ(claim.runs[0].cluster, 10u);
    EXPECT_EQ(claim.runs[0].count, 3u);
    FragmentReader reading = fat.ReadingOf(fat.files()[0]);
    EXPECT_EQ(reading.length(), 1300u);  // no more than the file's size
    ::unlink(path.c_str());
}

// A descriptor path is duplicated only when it is open read-only; the
// handle never gains a write mode from its caller.
TEST(FileHandle, DescriptorPathStaysReadOnly) {
    const std::string path = ::testing::TempDir() + "fd_volume.img";
    {
        FileHandle seed = FileHandle::CreateForWrite(path);
        ASSERT_TRUE(seed.WriteAt(0, "abcd", 4));
    }
    for (const int mode : {O_RDONLY, O_RDWR}) {
        const int held = ::open(path.c_str(), mode | O_CLOEXEC);
        ASSERT_GE(held, 0);
        FileHandle handle = FileHandle::OpenVolume("/proc/self/fd/" + std::to_string(held));
        ASSERT_TRUE(handle.valid());
        EXPECT_EQ(::fcntl(handle.fd(), F_GETFL) & O_ACCMODE, O_RDONLY) << mode;
        char buffer[4] = {};
        EXPECT_EQ(handle.ReadAt(0, buffer, 4), 4);
        EXPECT_EQ(std::string(buffer, 4), "abcd");
        ::close(held);
    }
    ::unlink(path.c_str());
}
