// SPDX-License-Identifier: GPL-3.0-or-later
// The FAT read through its page cache answers as the table in memory does,
// for tables many times the cache's size, in any order of access.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <vector>

#include "fat/fat_table.h"

namespace {

using namespace kolvex;

FileHandle MemoryFile(const std::vector<uint8_t>& bytes, size_t prefix) {
    const int fd = ::memfd_create("fat", MFD_CLOEXEC);
    std::vector<uint8_t> head(prefix, 0xEE);
    if (::write(fd, head.data(), head.size()) != ssize_t(head.size()) ||
        ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
        return FileHandle();
    return FileHandle(fd);
}

TEST(FatTable, PagedReadsAnswerAsTheTableInMemory) {
    for (const uint8_t type : {uint8_t(12), uint8_t(16), uint8_t(32)}) {
        SCOPED_TRACE(int(type));
        FatGeometry g;
        g.fat_type = type;
        // FAT32: 12 MiB, three times the cache; FAT16 and FAT12 their largest.
        const size_t bytes = type == 32 ? 12u << 20 : type == 16 ? 128u << 10 : 6141;
        std::vector<uint8_t> table(bytes);
        std::mt19937 random(type);
        for (uint8_t& b : table) b = uint8_t(random());
        FileHandle file = MemoryFile(table, 4096);
        ASSERT_TRUE(file.valid());
        const FatTable memory(&g, ByteView(table.data(), table.size()));
        const FatTable paged(&file, &g, 4096, table.size());
        ASSERT_TRUE(paged.FirstPageReadable());
        const uint32_t entries = uint32_t(type == 12 ? bytes * 2 / 3 : bytes / (type / 8));
        // In order, backwards across page and slot boundaries, at random,
        // and past the table's end.
        std::vector<uint32_t> order;
        for (uint32_t c = 0; c < entries; c += 7) order.push_back(c);
        for (uint32_t c = entries; c-- > 0;) if (c % 4099 == 0) order.push_back(c);
        for (int i = 0; i < 100000; ++i) order.push_back(uint32_t(random() % (entries + 16)));
        for (const uint32_t c : order) {
            const uint32_t want = memory.Entry(c);
            ASSERT_EQ(paged.Entry(c), want) << "cluster " << c;
        }
        EXPECT_TRUE(g.IsEndOfChain(paged.Entry(entries + 1)));
    }
}

// Entries the volume cannot deliver (a table cut short by the end of an
// image) read as chain ends, not as free clusters.
TEST(FatTable, UnreadableEntriesEndTheChain) {
    FatGeometry g;
    g.fat_type = 32;
    std::vector<uint8_t> table(1u << 20, 0);
    FileHandle file = MemoryFile(table, 0);
    const FatTable cut(&file, &g, 0, 8u << 20);
    EXPECT_EQ(cut.Entry(10), 0u);
    EXPECT_TRUE(g.IsEndOfChain(cut.Entry((1u << 20) / 4)));
    EXPECT_TRUE(g.IsEndOfChain(cut.Entry((6u << 20) / 4)));
    const FatTable none(&file, &g, 4u << 20, 4096);
    EXPECT_FALSE(none.FirstPageReadable());
}

}  // namespace
