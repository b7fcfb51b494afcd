// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile volumes made byte by byte: an NTFS tree nested thousands deep with
// the longest names, and an exFAT root full of deleted files that each claim
// the whole cluster heap. Shared by the tests, the fuzzers' seeds and the
// benchmark's image writer.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "exfat/exfat_undeleter.h"
#include "ntfs/ntfs_drive.h"
#include "ntfs_volume_builder.h"
#include "platform/byte_view.h"

namespace kolvex::crafted {

using ntfs_test::Bytes;

// A name of length characters that starts with the folder's depth.
inline std::u16string DeepName(uint32_t depth, size_t length) {
    std::u16string name;
    for (char c : std::to_string(depth)) name.push_back(char16_t(c));
    name.push_back(u'-');
    while (name.size() < length) name.push_back(char16_t(u'a' + name.size() % 26));
    name.resize(length);
    return name;
}

// Live folders nested depth deep under the root, each with a deleted file
// "f<depth>.txt". Record 24 + 2k is the folder at depth k + 1, the record
// after it its file.
inline Bytes DeepNtfsTree(uint32_t depth, size_t name_length, uint32_t cluster = 4096) {
    using namespace ntfs_test;
    const uint32_t records = 24 + 2 * depth;
    const uint32_t record_size = 1024;
    const uint64_t clusters = 16 + (uint64_t(records) * record_size + cluster - 1) / cluster + 16;
    VolumeBuilder b(cluster, clusters, records);
    uint64_t parent = kolvex::kRootDirectoryRecord;
    for (uint32_t k = 0; k < depth; ++k) {
        const uint32_t dir = 24 + 2 * k;
        b.SetRecord(dir, RecordBuilder(record_size, true).Directory(DeepName(k + 1, name_length), parent).Build());
        const std::string name = "f" + std::to_string(k + 1) + ".txt";
        b.SetRecord(dir + 1, RecordBuilder(record_size, false)
                                     .File(std::u16string(name.begin(), name.end()), dir)
                                     .Add(ResidentAttribute(0x80, Text(name)))
                                     .Build());
        parent = dir;
    }
    return b.Build();
}

// A volume kept as the chunks that are not zeros: a 4 GB image is a few
// megabytes written into a sparse file.
struct SparseImage {
    uint64_t size = 0;
    std::map<uint64_t, Bytes> chunks;

    void Put(uint64_t at, const Bytes& bytes) { chunks[at] = bytes; }
    bool WriteTo(int fd) const {
        if (::ftruncate(fd, off_t(size)) != 0) return false;
        for (const auto& [at, bytes] : chunks)
            if (::pwrite(fd, bytes.data(), bytes.size(), off_t(at)) != ssize_t(bytes.size())) return false;
        return true;
    }
    // The image as a sparse in-memory file.
    FileHandle Memory() const {
        const int fd = ::memfd_create("crafted-volume", MFD_CLOEXEC);
        if (fd < 0 || !WriteTo(fd)) {
            if (fd >= 0) ::close(fd);
            return FileHandle();
        }
        return FileHandle(fd);
    }
};

// An exFAT volume of volume_bytes (4 KiB clusters) whose root holds files
// deleted files, each claiming the whole cluster heap from its first
// cluster on, every other one with its FAT chain cleared. With a bitmap,
// every heap cluster is marked in use; without, the root has no bitmap
// entry.
inline SparseImage ExFatHeapClaims(uint32_t files, uint64_t volume_bytes, bool bitmap) {
    using ntfs_test::Put16, ntfs_test::Put32, ntfs_test::Put64;
    constexpr uint32_t kSector = 512, kCluster = 4096;
    SparseImage image;
    image.size = volume_bytes;
    const uint64_t fat_offset = 8 * 1024;
    const uint64_t estimate = volume_bytes / kCluster + 2;
    const uint64_t fat_bytes = (estimate * 4 + kCluster - 1) / kCluster * kCluster;
    const uint64_t heap_offset = fat_offset + fat_bytes;
    const uint32_t count = uint32_t((volume_bytes - heap_offset) / kCluster);

    Bytes boot(kSector, 0);
    const char name[] = "EXFAT   ";
    for (int i = 0; i < 8; ++i) boot[3 + size_t(i)] = uint8_t(name[i]);
    Put64(boot, 72, volume_bytes / kSector);
    Put32(boot, 80, uint32_t(fat_offset / kSector));
    Put32(boot, 84, uint32_t(fat_bytes / kSector));
    Put32(boot, 88, uint32_t(heap_offset / kSector));
    Put32(boot, 92, count);
    Put32(boot, 96, 2);
    boot[108] = 9;
    boot[109] = 3;
    boot[110] = 1;
    Put16(boot, 510, 0xAA55);
    image.Put(0, boot);

    // The root: a bitmap entry, then one set per file (file, stream, name).
    Bytes root;
    const uint64_t bitmap_bytes = (uint64_t(count) + 7) / 8;
    const uint32_t root_clusters = uint32_t((32 + uint64_t(files) * 96 + 32 + kCluster - 1) / kCluster);
    const uint32_t bitmap_first = 2 + root_clusters;
    if (bitmap) {
        Bytes e(32, 0);
        e[0] = 0x81;
        Put32(e, 20, bitmap_first);
        Put64(e, 24, bitmap_bytes);
        root.insert(root.end(), e.begin(), e.end());
    }
    const uint64_t heap_bytes = uint64_t(count) * kCluster;
    for (uint32_t i = 0; i < files; ++i) {
        std::string file_name = "claim" + std::to_string(i) + ".bin";
        Bytes set(96, 0);
        set[0] = 0x05;  // deleted file entry
        set[1] = 2;
        Put16(set, 4, 0x20);
        Put32(set, 12, 0x52CF5000);  // 2021-06-15
        set[32] = 0x40;
        set[33] = uint8_t(i % 2 ? 0x03 : 0x01);  // odd ones contiguous
        set[35] = uint8_t(file_name.size());
        Put64(set, 40, heap_bytes);
        Put32(set, 52, 2);
        Put64(set, 56, heap_bytes);
        set[64] = 0x41;
        for (size_t c = 0; c < file_name.size(); ++c) Put16(set, 66 + 2 * c, uint16_t(file_name[c]));
        const uint16_t sum = ExFatSetChecksum(ByteView(set.data(), set.size()));
        Put16(set, 2, sum);
        root.insert(root.end(), set.begin(), set.end());
    }
    root.resize(size_t(root_clusters) * kCluster, 0);
    image.Put(heap_offset, root);

    // The root's chain, then the bitmap's.
    const uint32_t bitmap_clusters = uint32_t((bitmap_bytes + kCluster - 1) / kCluster);
    Bytes fat(size_t(2 + root_clusters + bitmap_clusters) * 4, 0);
    Put32(fat, 0, 0xFFFFFFF8);
    Put32(fat, 4, 0xFFFFFFFF);
    for (uint32_t c = 2; c < 2 + root_clusters; ++c) Put32(fat, size_t(c) * 4, c + 1 == 2 + root_clusters ? 0xFFFFFFFF : c + 1);
    if (bitmap) {
        for (uint32_t c = bitmap_first; c < bitmap_first + bitmap_clusters; ++c)
            Put32(fat, size_t(c) * 4, c + 1 == bitmap_first + bitmap_clusters ? 0xFFFFFFFF : c + 1);
        Bytes bits(size_t(bitmap_bytes), 0xFF);
        if (count % 8) bits.back() = uint8_t((1u << (count % 8)) - 1);
        image.Put(heap_offset + uint64_t(bitmap_first - 2) * kCluster, bits);
    }
    image.Put(fat_offset, fat);
    return image;
}

// The image's bytes in one buffer, for a small one (a fuzzer's seed).
inline Bytes Flat(const SparseImage& image) {
    Bytes out(size_t(image.size), 0);
    for (const auto& [at, bytes] : image.chunks)
        for (size_t i = 0; i < bytes.size() && at + i < out.size(); ++i) out[size_t(at + i)] = bytes[i];
    return out;
}

}  // namespace kolvex::crafted
