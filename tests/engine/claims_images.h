// SPDX-License-Identifier: GPL-3.0-or-later
// Crafted FAT volumes whose records claim more than their bytes hold. One
// source for the claims test (small), the fuzz seeds
// (tools/make-claims-seeds, under 64 KiB) and the benchmark
// (bench/crafted-claims.sh, full size): kolvex_claims_images writes them.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fat_image_builder.h"

namespace kolvex::test {

inline std::string Numbered(const char* format, unsigned n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, format, n);
    return buf;
}

// `entries` deleted files in the root, each claiming 0xFFFFFFFF bytes from a
// cluster whose FAT entry leads to a second one that leads back: two-cluster
// loops no directory owns. The loops hold 'L', the clusters after them 'X',
// so a restore that reads on past a loop shows it. FAT12 keeps the volume
// at 64 KiB for a fuzz seed; FAT16 needs 2 MiB at least.
inline FatImage LoopImage(int fat_type, uint32_t entries) {
    const uint32_t clusters = std::max<uint32_t>(2 * entries + 64, fat_type == 16 ? 4200 : 100);
    FatImage img(fat_type, fat_type == 16 ? clusters + 300 : 128);
    for (uint32_t i = 0; i < entries; ++i) {
        const uint32_t first = 2 + 2 * i;
        img.SetFat(first, first + 1);
        img.SetFat(first + 1, first);
        img.WriteCluster(first, std::vector<uint8_t>(2 * img.cluster_bytes(), 'L'));
        img.AddRoot(DirEntry("\xE5" + Numbered("OOP%04u", i % 10000) + "BIN", 0x20, first, 0xFFFFFFFF));
    }
    const uint32_t after = 2 + 2 * entries;
    img.WriteCluster(after, std::vector<uint8_t>(8 * img.cluster_bytes(), 'X'));
    return img;
}

// A FAT16 boot sector claiming 8 MiB in a 64 KiB file. A live folder's
// chain runs from inside the file to clusters past its end and loops
// there; a deleted file in the folder's first cluster and one in the root
// lie inside the file.
inline std::vector<uint8_t> TruncatedImage() {
    FatImage img(16, 16384, 2);
    const uint32_t folder = 3;
    img.SetFat(folder, 5000);
    img.SetFat(5000, 5001);
    img.SetFat(5001, 5000);
    img.AddRoot(DirEntry("LIVE       ", 0x10, folder, 0));
    img.AddRoot(DirEntry("\xE5OOT    TXT", 0x20, 6, 900));
    img.WriteCluster(folder, DirEntry(".          ", 0x10, folder, 0));
    img.WriteCluster(folder, DirEntry("..         ", 0x10, 0, 0), 32);
    img.WriteCluster(folder, DirEntry("\xE5NSIDE  TXT", 0x20, 4, 700), 64);
    img.WriteCluster(4, std::vector<uint8_t>(700, 'i'));
    img.WriteCluster(6, std::vector<uint8_t>(900, 'r'));
    std::vector<uint8_t> bytes = img.bytes();
    bytes.resize(64 * 1024);
    return bytes;
}

// A chain of `depth` folders, each named by `name_chars` characters of long
// name (0: a short name only), each holding `files_per_level` deleted files
// and the deepest `files_at_bottom` more; every deleted file keeps its own
// cluster of text. FAT16 with 1 KiB clusters, or FAT12 with 512-byte ones
// and a small root for a fuzz seed.
inline FatImage TreeImage(int fat_type, uint32_t depth, uint32_t name_chars,
                          uint32_t files_per_level, uint32_t files_at_bottom) {
    const uint8_t spc = fat_type == 16 ? 2 : 1;
    const uint32_t kClusterBytes = 512u * spc;
    const uint32_t name_parts = (name_chars + 12) / 13;
    auto files_in = [&](uint32_t level) {
        return files_per_level + (level + 1 == depth ? files_at_bottom : 0);
    };
    auto dir_clusters = [&](uint32_t level) {
        const uint32_t entries = 2 + files_in(level) + (level + 1 < depth ? name_parts + 1 : 0);
        return (entries * 32 + kClusterBytes - 1) / kClusterBytes;
    };
    uint64_t needed = 0;
    for (uint32_t level = 0; level < depth; ++level) needed += dir_clusters(level) + files_in(level);
    const uint32_t clusters = uint32_t(fat_type == 16 ? std::max<uint64_t>(needed, 4200) : needed);
    FatImage img(fat_type, (clusters + (fat_type == 16 ? 300 : 8)) * spc, spc,
                 fat_type == 16 ? 512 : 16);

    auto long_name = [&](uint32_t level) {
        std::u16string name;
        for (char c : "Folder " + Numbered("%05u", level) + " ") name += char16_t(c);
        while (name.size() < name_chars) name += char16_t(u'a' + name.size() % 26);
        name.resize(name_chars);
        return name;
    };
    auto put_child = [&](uint32_t level, uint32_t cluster, auto&& put) {
        const std::string short_name = "D" + Numbered("%07u", level) + "   ";
        if (name_chars)
            for (const auto& e : LongNameEntries(long_name(level), false, ShortNameChecksum(short_name)))
                put(e);
        put(DirEntry(short_name, 0x10, cluster, 0));
    };

    uint32_t next = 2;
    std::vector<uint32_t> dir_first(depth);
    for (uint32_t level = 0; level < depth; ++level) {
        dir_first[level] = next;
        img.Chain(next, dir_clusters(level));
        next += dir_clusters(level) + files_in(level);
    }
    put_child(0, dir_first[0], [&](const std::vector<uint8_t>& e) { img.AddRoot(e); });
    for (uint32_t level = 0; level < depth; ++level) {
        uint64_t at = img.ClusterOffset(dir_first[level]);
        auto put = [&](const std::vector<uint8_t>& e) {
            img.Write(at, e);
            at += 32;
        };
        put(DirEntry(".          ", 0x10, dir_first[level], 0));
        put(DirEntry("..         ", 0x10, level ? dir_first[level - 1] : 0, 0));
        uint32_t file_cluster = dir_first[level] + dir_clusters(level);
        for (uint32_t k = 0; k < files_in(level); ++k, ++file_cluster) {
            const std::string text = "level " + std::to_string(level) + " file " + std::to_string(k) + "\n";
            std::vector<uint8_t> body;
            while (body.size() < 100 + k % 400) body.insert(body.end(), text.begin(), text.end());
            body.resize(100 + k % 400);
            img.WriteCluster(file_cluster, body);
            put(DirEntry("\xE5" + Numbered("%07u", k % 10000000) + "TXT", 0x20, file_cluster,
                         uint32_t(body.size())));
        }
        if (level + 1 < depth) put_child(level + 1, dir_first[level + 1], put);
    }
    return img;
}

}  // namespace kolvex::test
