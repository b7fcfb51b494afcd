// SPDX-License-Identifier: GPL-3.0-or-later
// What the full scan must not offer: a file's own MPEG audio frames as new
// files, and files still on the volume unmarked. Fixtures are made here with
// ffmpeg, ImageMagick, mkfs.fat and mtools.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kolvex.h"
#include "test_support.h"

namespace {

using namespace kolvex::test;

struct Record {
    uint64_t size;
    std::string extension;
    uint8_t attributes;
    int32_t kind;
};

std::vector<Record> ScanRecords(const std::string& image) {
    std::vector<Record> out;
    KolvexHandle h = FindErasedFilesScan(ToU16(image).c_str(), nullptr, 0, 8u << 20);
    EXPECT_NE(h, nullptr);
    if (!h) return out;
    for (int32_t i = 0; i < GetFoundFilesCount(h); ++i) {
        FoundFileInfo info{};
        info.struct_size = KOLVEX_FOUND_FILE_INFO_SIZE;
        info.request = KOLVEX_INFO_NAMES;
        EXPECT_NE(GetFileInfo(h, uint32_t(i), &info), 0);
        out.push_back({uint64_t(info.size_high) << 32 | info.size_low, info.extension,
                       info.attributes, info.kind});
    }
    CloseErasedFiles(h);
    return out;
}

// Random bytes with each file at a 4 KiB boundary, its last block filled
// with zeros, 64 KiB apart at least.
std::string RawImage(const TempDir& dir, const std::vector<std::string>& files) {
    const std::string image = dir / "raw.img";
    std::string command = "set -e; head -c 8M /dev/zero | openssl enc -aes-128-ctr -nosalt -pass pass:noise"
                          " -pbkdf2 2>/dev/null >" + ShellQuote(image);
    uint64_t at = 64 * 1024;
    for (const std::string& f : files) {
        command += "; dd if=" + ShellQuote(f) + " of=" + ShellQuote(image) + " bs=4096 seek=" +
                   std::to_string(at / 4096) + " conv=sync,notrunc status=none";
        at += (uint64_t(std::filesystem::file_size(f)) / 4096 + 16) * 4096;
    }
    EXPECT_TRUE(RunShell(command));
    return image;
}

// A tagless MP3 whose frames fall on many cluster starts is one file.
TEST(ScanNoise, TaglessMp3IsOneFile) {
    TempDir dir;
    const std::string mp3 = dir / "tone.mp3";
    ASSERT_TRUE(RunShell("ffmpeg -v error -nostdin -y -f lavfi -i sine=frequency=440:duration=40:sample_rate=44100 "
                         "-c:a libmp3lame -b:a 128k -id3v2_version 0 -write_id3v1 0 -write_xing 0 " +
                         ShellQuote(mp3)));
    const std::string bytes = ReadFile(mp3);
    ASSERT_GT(bytes.size(), 500000u);
    ASSERT_NE(bytes.substr(0, 3), "ID3");
    const auto records = ScanRecords(RawImage(dir, {mp3}));
    int mp3s = 0;
    for (const Record& r : records)
        if (r.extension == "mp3") {
            ++mp3s;
            EXPECT_EQ(r.size, bytes.size());
        }
    EXPECT_EQ(mp3s, 1);
}

// Plain text in UTF-8 with CR LF and in an 8-bit code page is found whole,
// once however many clusters it spans; a short note and a binary file's
// strings are not.
TEST(ScanNoise, TextFilesInRawImage) {
    TempDir dir;
    std::string utf8, cp1251, note = "a short note\n";
    for (int i = 0; i < 400; ++i)
        utf8 += "Строка " + std::to_string(i) + ": quick foxes jump over lazy dogs.\r\n";
    for (int i = 0; i < 30; ++i) cp1251 += "\xd1\xfa\xe5\xf8\xfc \xe6\xe5 \xe5\xf9\xb8 \xfd\xf2\xe8\xf5 \xe1\xf3\xeb\xee\xea.\n";
    std::string binary;
    for (int i = 0; i < 64; ++i) binary += std::string("name") + char(i) + '\0' + char(0x90 + i % 16) + "\x01\x02";
    const struct {
        const char* file;
        const std::string& bytes;
        bool found;
    } cases[] = {{"utf8.txt", utf8, true}, {"cp1251.txt", cp1251, true}, {"note.txt", note, false},
                 {"strings.bin", binary, false}};
    std::vector<std::string> paths;
    for (const auto& c : cases) {
        paths.push_back(dir / c.file);
        std::ofstream(paths.back(), std::ios::binary) << c.bytes;
    }
    const auto records = ScanRecords(RawImage(dir, paths));
    size_t texts = 0;
    for (const Record& r : records) texts += r.extension == "txt";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        bool hit = false;
        for (const Record& r : records) hit = hit || (r.extension == "txt" && r.size == c.bytes.size());
        EXPECT_EQ(hit, c.found);
    }
    EXPECT_EQ(texts, 2u);
}

// On a FAT volume the full scan marks each file that starts in a live
// file's clusters; deleted ones stay unmarked.
TEST(ScanNoise, LiveFilesMarked) {
    TempDir dir;
    const std::string image = dir / "live.img";
    ASSERT_TRUE(RunShell(
        "set -e; export MTOOLS_SKIP_CHECK=1; cd " + ShellQuote(dir.path()) +
        "; truncate -s 16M live.img; mkfs.fat -F 16 -s 4 -i 12345678 live.img >/dev/null"
        "; convert -seed 1 -size 200x150 plasma:fractal -quality 90 kept.jpg"
        "; convert -seed 2 -size 240x170 plasma:fractal -quality 90 gone.jpg"
        "; convert -seed 3 -size 260x190 plasma:fractal -quality 90 also.jpg"
        "; mcopy -i live.img kept.jpg ::KEPT.JPG; mcopy -i live.img gone.jpg ::GONE.JPG"
        "; mcopy -i live.img also.jpg ::ALSO.JPG; mdel -i live.img ::GONE.JPG"));
    const struct {
        const char* file;
        bool live;
    } cases[] = {{"kept.jpg", true}, {"gone.jpg", false}, {"also.jpg", true}};
    const auto records = ScanRecords(image);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const uint64_t size = std::filesystem::file_size(dir / c.file);
        const Record* hit = nullptr;
        for (const Record& r : records)
            if (r.size == size) hit = &r;
        ASSERT_NE(hit, nullptr);
        EXPECT_EQ((hit->attributes & KOLVEX_ATTR_LIVE) != 0, c.live);
    }
}

// On exFAT the allocation bitmap says which files the full scan found are
// still on the volume; the deleted ones of the manifest are not.
TEST(ScanNoise, LiveFilesMarkedOnExFat) {
    TempDir dir;
    const std::string image = dir / "exfat.img";
    ASSERT_TRUE(RunShell("gunzip -c " + ShellQuote(SourceDir() + "/tests/fixtures/exfat/exfat-basic.img.gz") +
                         " >" + ShellQuote(image)));
    const auto records = ScanRecords(image);
    size_t live = 0, deleted_seen = 0;
    for (const Record& r : records) live += (r.attributes & KOLVEX_ATTR_LIVE) != 0;
    for (const TsvRow& row : ReadTsv(SourceDir() + "/tests/fixtures/exfat/exfat-basic.tsv")) {
        for (const Record& r : records) {
            if (r.size != std::stoull(row.at("size"))) continue;
            ++deleted_seen;
            EXPECT_EQ(r.attributes & KOLVEX_ATTR_LIVE, 0) << row.at("path");
        }
    }
    EXPECT_GE(deleted_seen, 4u);
    EXPECT_GE(live, 1u);
}

}  // namespace
