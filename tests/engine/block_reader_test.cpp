// SPDX-License-Identifier: GPL-3.0-or-later
// The scan's blocks read ahead on a thread of their own: handed over in
// volume order, ending at a short read, and given up cleanly mid-volume.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "carving/block_reader.h"
#include "kolvex.h"
#include "platform/last_error.h"

namespace kolvex {
namespace {

constexpr uint32_t kBlock = 4096;

FileHandle MemoryFile(const std::vector<uint8_t>& bytes) {
    const int fd = ::memfd_create("blocks", MFD_CLOEXEC);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    return FileHandle(fd);
}

std::vector<uint8_t> Numbered(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i / kBlock * 7 + i % 251);
    return bytes;
}

TEST(BlockReader, BlocksComeInOrderUpToTheEnd) {
    const std::vector<uint8_t> bytes = Numbered(5 * kBlock + 1000);
    const FileHandle file = MemoryFile(bytes);
    for (const uint64_t first : {uint64_t(0), uint64_t(512)}) {
        BlockReader blocks(file, first, bytes.size(), kBlock, 2);
        ASSERT_TRUE(blocks.ok());
        uint64_t offset = first;
        for (;;) {
            const BlockReader::Block block = blocks.Next();
            if (block.got <= 0) break;
            ASSERT_EQ(block.offset, offset);
            const uint64_t expected = std::min<uint64_t>(kBlock, bytes.size() - offset);
            ASSERT_EQ(uint64_t(block.got), expected);
            EXPECT_EQ(std::memcmp(block.data, bytes.data() + offset, expected), 0) << offset;
            offset += kBlock;
        }
        EXPECT_GE(offset, bytes.size()) << first;
        // Asked again after the end: nothing, at once.
        EXPECT_LE(blocks.Next().got, 0);
    }
}

TEST(BlockReader, BlocksOfSeveralPiecesReadByBothThreads) {
    // Pieces of a megabyte, the last of each block shorter, the file ending
    // inside a piece: whichever thread reads a piece, it lands in its place.
    const uint32_t block = 2 * 1024 * 1024 + 512 * 1024 + 512;
    const std::vector<uint8_t> bytes = Numbered(7 * 1024 * 1024 + 1000);
    const FileHandle file = MemoryFile(bytes);
    BlockReader blocks(file, 512, bytes.size(), block, 2);
    uint64_t offset = 512;
    // The pieces the scan's thread reads leave its last error as it was.
    SetLastError(7);
    for (BlockReader::Block b = blocks.Next(); b.got > 0; b = blocks.Next()) {
        ASSERT_EQ(GetLastError(), 7u);
        ASSERT_EQ(b.offset, offset);
        const uint64_t expected = std::min<uint64_t>(block, bytes.size() - offset);
        ASSERT_EQ(uint64_t(b.got), expected);
        ASSERT_EQ(std::memcmp(b.data, bytes.data() + offset, expected), 0) << offset;
        offset += block;
    }
    EXPECT_GE(offset, bytes.size());
}

TEST(BlockReader, AFailedReadEndsTheBlocksWithItsError) {
    // A directory reads as EISDIR, whichever thread asks.
    const FileHandle folder(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.valid());
    BlockReader blocks(folder, 0, 64u << 20, 3u << 20, 2);
    SetLastError(0);
    EXPECT_LT(blocks.Next().got, 0);
    EXPECT_EQ(GetLastError(), uint32_t(KOLVEX_ERROR_INVALID_PARAMETER));
    EXPECT_LE(blocks.Next().got, 0);
}

TEST(BlockReader, AFileCutWhileScannedEndsAtTheCut) {
    // The first two blocks are mapped before the cut, the third one after
    // it, past the file's end: its pieces there read as a short read does,
    // the ones before the cut come from the mapping.
    const uint32_t block = 2 * 1024 * 1024 + 512 * 1024;
    const std::vector<uint8_t> bytes = Numbered(4 * size_t(block));
    const FileHandle file = MemoryFile(bytes);
    BlockReader blocks(file, 0, bytes.size(), block, 2);
    const uint64_t cut = 2 * uint64_t(block) + 1536 * 1024 + 100;
    EXPECT_EQ(blocks.Next().got, int64_t(block));
    ASSERT_EQ(::ftruncate(file.fd(), off_t(cut)), 0);
    const BlockReader::Block second = blocks.Next();
    ASSERT_EQ(second.got, int64_t(block));
    EXPECT_EQ(std::memcmp(second.data, bytes.data() + block, block), 0);
    const BlockReader::Block third = blocks.Next();
    ASSERT_EQ(third.got, int64_t(cut - 2 * uint64_t(block)));
    EXPECT_EQ(std::memcmp(third.data, bytes.data() + 2 * uint64_t(block), size_t(third.got)), 0);
    EXPECT_LE(blocks.Next().got, 0);
}

TEST(BlockReader, StopsAtTheBoundAndWhenGivenUp) {
    const std::vector<uint8_t> bytes = Numbered(64 * kBlock);
    const FileHandle file = MemoryFile(bytes);
    {
        BlockReader blocks(file, 0, 3 * kBlock, kBlock, 3);
        int read = 0;
        while (blocks.Next().got > 0) ++read;
        EXPECT_EQ(read, 3);
    }
    // Left after one block while the reader waits for a free buffer.
    BlockReader blocks(file, 0, bytes.size(), kBlock, 2);
    EXPECT_EQ(blocks.Next().got, int64_t(kBlock));
}

}  // namespace
}  // namespace kolvex
