// SPDX-License-Identifier: GPL-3.0-or-later
// The full scan over whole volumes: the cluster loop, its records and its
// progress calls, embedded FAT volumes and the partition entry points.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "fat/fat_undeleter.h"
#include "fullscan/full_scan.h"
#include "fat_image_builder.h"
#include "platform/last_error.h"
#include "recognisers/plugin.h"
#include "scan_support.h"

namespace kolvex {
namespace {

using test::scan::CallbackLog;

constexpr uint32_t kBlock = 8u << 20;

// Offset of a record's cluster on the scanned volume.
uint64_t OffsetOf(const FullScan& scan, const FoundFile& file) {
    return scan.base() + scan.geometry().ClusterToOffset(file.first_cluster, false);
}

const FoundFile* RecordAt(const FullScan& scan, uint64_t offset) {
    for (const FoundFile& f : scan.files())
        if (OffsetOf(scan, f) == offset) return &f;
    return nullptr;
}

std::map<std::string, test::TsvRow> Samples(const std::string& dir) {
    std::map<std::string, test::TsvRow> out;
    for (const auto& row : test::ReadTsv(dir + "/samples.tsv")) out[row.at("name")] = row;
    return out;
}

// Every placed sample is recorded (or not) exactly as the sample table says.
void ExpectSamplesRecorded(const FullScan& scan, const std::string& dir, const std::string& table) {
    const auto samples = Samples(dir);
    const auto placed = test::ReadTsv(dir + "/" + table);
    ASSERT_FALSE(placed.empty());
    for (const auto& row : placed) {
        SCOPED_TRACE(row.at("name"));
        const test::TsvRow& sample = samples.at(row.at("name"));
        const FoundFile* f = RecordAt(scan, std::stoull(row.at("offset")));
        if (sample.at("found") == "no") {
            EXPECT_EQ(f, nullptr);
            continue;
        }
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->size, std::stoull(sample.at("size")));
        EXPECT_EQ(f->extension, sample.at("extension"));
        EXPECT_EQ(f->kind, std::stoi(sample.at("kind")));
        EXPECT_EQ(f->state, KOLVEX_STATE_UNKNOWN_FOUND);
        EXPECT_EQ(f->cluster_as_found, f->first_cluster);
        EXPECT_TRUE(f->short_name.empty() && f->long_name.empty() && f->path.empty());
    }
}

TEST(Scan, FindsEverySampleOnAVolumeWithoutFileSystem) {
    const std::string dir = test::scan::ScanFixtures();
    ASSERT_FALSE(dir.empty());
    FullScan scan;
    CallbackLog log;
    ASSERT_TRUE(scan.Scan(dir + "/carve.img", &CallbackLog::Record, log.user(), kBlock));
    EXPECT_EQ(scan.geometry().fat_type, 0);
    EXPECT_EQ(scan.geometry().bytes_per_cluster, 512u);
    EXPECT_NE(scan.mode_flags() & KOLVEX_TRACK_CLUSTERS, 0);
    ExpectSamplesRecorded(scan, dir, "carve.tsv");
    // One progress call per unit, the last one at the bound.
    const uint32_t units = scan.geometry().cluster_bound - 2;
    EXPECT_LE(log.progress_calls(), units);
    EXPECT_GE(log.progress_calls(), units - scan.files().size());
    ASSERT_FALSE(log.calls.empty());
    EXPECT_EQ(log.calls.back().cluster, scan.geometry().cluster_bound);
}

TEST(Scan, FindsLiveAndDeletedFilesOnFat32Clusters) {
    const std::string dir = test::scan::ScanFixtures();
    ASSERT_FALSE(dir.empty());
    FullScan scan;
    ASSERT_TRUE(scan.Scan(dir + "/fat32.img", nullptr, 0, kBlock));
    EXPECT_EQ(scan.geometry().fat_type, 32);
    EXPECT_EQ(scan.geometry().bytes_per_cluster, 4096u);
    ExpectSamplesRecorded(scan, dir, "fat32.tsv");

    // The C interface answers the state the scan recorded.
    FoundFileInfo info{};
    info.struct_size = KOLVEX_FOUND_FILE_INFO_SIZE;
    info.request = KOLVEX_INFO_NAMES | KOLVEX_INFO_STATE;
    ASSERT_FALSE(scan.files().empty());
    EXPECT_EQ(scan.GetFileInfo(0, &info), KOLVEX_INFO_NAMES | KOLVEX_INFO_STATE);
    EXPECT_EQ(info.state, KOLVEX_STATE_UNKNOWN_FOUND);
}

// The embedded FAT16 volume is found as a "partition"; the partition entry
// points list its deleted files and scan its clusters.
TEST(Scan, EmbeddedVolumeOpensThroughThePartitionFunctions) {
    const std::string dir = test::scan::ScanFixtures();
    ASSERT_FALSE(dir.empty());
    const auto rows = test::ReadTsv(dir + "/nested.tsv");
    ASSERT_EQ(rows.front().at("name"), "volume");
    const uint64_t volume_at = std::stoull(rows.front().at("offset"));

    const std::u16string path = test::ToU16(dir + "/nested.img");
    KolvexHandle parent = FindErasedFilesScan(path.c_str(), nullptr, 0, kBlock);
    ASSERT_NE(parent, nullptr);
    const auto& scan = *reinterpret_cast<FullScan*>(parent);
    uint32_t index = UINT32_MAX;
    for (uint32_t i = 0; i < scan.files().size(); ++i)
        if (scan.files()[i].extension == "partition") index = i;
    ASSERT_NE(index, UINT32_MAX);
    const FoundFile& record = scan.files()[index];
    EXPECT_EQ(OffsetOf(scan, record), volume_at);
    EXPECT_EQ(record.kind, kind::kPartition);
    EXPECT_EQ(record.size, 16u << 20);

    // The listing: the two deleted files, with their sizes.
    KolvexHandle listing = FindErasedFilesOnPartition(parent, index, KOLVEX_MODE_ALL);
    ASSERT_NE(listing, nullptr);
    const auto samples = Samples(dir);
    std::multiset<uint64_t> expected_deleted, listed;
    for (const auto& row : rows)
        if (row.at("deleted") == "yes")
            expected_deleted.insert(std::stoull(samples.at(row.at("name")).at("size")));
    for (int i = 0; i < GetFoundFilesCount(listing); ++i) {
        FoundFileInfo info{};
        info.struct_size = KOLVEX_FOUND_FILE_INFO_SIZE;
        info.request = KOLVEX_INFO_NAMES;
        ASSERT_NE(GetFileInfo(listing, uint32_t(i), &info), 0);
        listed.insert(uint64_t(info.size_high) << 32 | info.size_low);
    }
    EXPECT_EQ(listed, expected_deleted);

    // The scan of the embedded volume: every file, deleted or not, at its
    // place inside it, and nothing past its last cluster.
    KolvexHandle inner = FindErasedFilesOnPartitionScan(parent, index, nullptr, 0, kBlock);
    ASSERT_NE(inner, nullptr);
    const auto& inner_scan = *reinterpret_cast<FullScan*>(inner);
    EXPECT_EQ(inner_scan.base(), volume_at);
    EXPECT_EQ(inner_scan.geometry().fat_type, 16);
    for (size_t i = 1; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].at("name"));
        const FoundFile* f = RecordAt(inner_scan, volume_at + std::stoull(rows[i].at("offset")));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->size, std::stoull(samples.at(rows[i].at("name")).at("size")));
    }
    for (const FoundFile& f : inner_scan.files())
        EXPECT_LT(f.first_cluster, inner_scan.geometry().cluster_bound);

    CloseErasedFiles(inner);
    CloseErasedFiles(listing);
    // The parent is untouched and closes last.
    EXPECT_EQ(GetFoundFilesCount(parent), int(scan.files().size()));
    CloseErasedFiles(parent);
}

// A small volume without file system: a PNG at the given units.
class SmallVolume {
public:
    explicit SmallVolume(uint32_t units) : bytes_(size_t(units) * 512, 0) {}
    void Put(uint32_t cluster, const std::string& file) {
        ASSERT_LE(size_t(cluster - 2) * 512 + file.size(), bytes_.size());
        std::memcpy(bytes_.data() + size_t(cluster - 2) * 512, file.data(), file.size());
    }
    std::string Save(const test::TempDir& dir) const {
        const std::string path = dir / "volume.img";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes_.data()), std::streamsize(bytes_.size()));
        return path;
    }

private:
    std::vector<uint8_t> bytes_;
};

std::string Sample(const std::string& name) {
    return test::ReadFile(test::scan::ScanFixtures() + "/samples/" + name);
}

TEST(Scan, ProgressAndRecordsAroundAFoundFile) {
    const std::string jpeg = Sample("ffmpeg.jpg");
    ASSERT_FALSE(jpeg.empty());
    SmallVolume volume(400);
    volume.Put(100, jpeg);
    test::TempDir tmp;
    FullScan scan;
    CallbackLog log;
    ASSERT_TRUE(scan.Scan(volume.Save(tmp), &CallbackLog::Record, log.user(), kBlock));
    ASSERT_EQ(scan.files().size(), 1u);
    EXPECT_EQ(scan.files()[0].first_cluster, 100u);
    EXPECT_EQ(scan.files()[0].kind, kind::kImage);
    EXPECT_EQ(scan.files()[0].size, jpeg.size());

    // Found call, then the progress call that carries its size and the next
    // cluster; the clusters inside the file are asked again like any other.
    size_t at = 0;
    while (at < log.calls.size() && log.calls[at].progress) ++at;
    ASSERT_LT(at + 2, log.calls.size());
    EXPECT_EQ(log.calls[at].cluster, 100u);
    EXPECT_EQ(log.calls[at].found_count, 0);
    EXPECT_EQ(log.calls[at + 1].size, jpeg.size());
    EXPECT_EQ(log.calls[at + 1].cluster, 101u);
    EXPECT_EQ(log.calls[at + 1].found_count, 1);
    EXPECT_EQ(log.calls[at + 2].cluster, 102u);
    EXPECT_EQ(log.calls[at + 2].size, 0u);
    EXPECT_EQ(log.progress_calls(), 400u);
}

// What follows a PDF's end marker at the end of a block is read on through
// the reader: an update there still belongs to the file, and so does the
// line end that opens the next block.
TEST(Scan, PdfLookAheadReadsPastTheBlock) {
    std::string first = "%PDF-1.4\n1 0 obj\n<< >>\nendobj\n";
    first.resize(4096 - 5, ' ');
    first += "%%EOF";
    const std::string update = "\n2 0 obj\n<< >>\nendobj\nstartxref\n9\n%%EOF\r\n";
    std::string alone = "%PDF-1.4\n";
    alone.resize(4096 - 5, ' ');
    alone += "%%EOF";
    struct Case {
        const char* what;
        std::string file;
        uint64_t size;
    } cases[] = {
        {"update in the next block", first + update, first.size() + update.size()},
        {"line end in the next block", alone + "\r\n", alone.size() + 2},
        {"nothing more", alone, alone.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir tmp;
        SmallVolume volume(64);
        volume.Put(2, c.file);
        FullScan scan;
        ASSERT_TRUE(scan.Scan(volume.Save(tmp), nullptr, 0, 4096));
        ASSERT_EQ(scan.files().size(), 1u);
        EXPECT_EQ(scan.files()[0].first_cluster, 2u);
        EXPECT_EQ(scan.files()[0].size, c.size);
        EXPECT_EQ(scan.files()[0].extension, "pdf");
    }
}

// A file that began earlier and ends in a cluster where another one starts
// (a video stream without end code running into a PNG) leaves that cluster
// to the rest of the catalogue: both are recorded.
TEST(Scan, FileEndingInAnotherFilesFirstClusterDoesNotHideIt) {
    const std::string png = Sample("alpha.png");
    ASSERT_FALSE(png.empty());
    std::string video("\0\0\1\xB3", 4);
    video.append(6 * 512 - 4, '\x11');
    test::TempDir tmp;
    SmallVolume volume(64);
    volume.Put(2, video);
    volume.Put(8, png);
    FullScan scan;
    CallbackLog log;
    ASSERT_TRUE(scan.Scan(volume.Save(tmp), &CallbackLog::Record, log.user(), kBlock));
    ASSERT_EQ(scan.files().size(), 2u);
    EXPECT_EQ(scan.files()[0].first_cluster, 2u);
    EXPECT_EQ(scan.files()[0].extension, "mpg");
    EXPECT_EQ(scan.files()[0].size, 6u * 512 + 8);  // up to the zeros in the PNG's header
    EXPECT_EQ(scan.files()[1].first_cluster, 8u);
    EXPECT_EQ(scan.files()[1].extension, "png");
    EXPECT_EQ(scan.files()[1].size, png.size());
    EXPECT_EQ(log.progress_calls(), 64u);
}

TEST(Scan, EdgesOfTheLoop) {
    const std::string png = Sample("alpha.png");
    ASSERT_FALSE(png.empty());
    test::TempDir tmp;
    SmallVolume volume(64);
    volume.Put(2, png);
    const std::string path = volume.Save(tmp);
    struct Case {
        const char* what;
        uint32_t block;
        size_t stop_at;  // the callback says stop from this call on
        size_t records;
        size_t calls;
    } cases[] = {
        {"block smaller than a cluster", 511, 0, 0, 0},
        {"first call refused", kBlock, 1, 0, 2},  // the PNG's report, then progress
        {"first progress call refused", kBlock, 2, 1, 2},
        {"whole volume", kBlock, 0, 1, 1 + 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FullScan scan;
        CallbackLog log;
        log.stop_at = c.stop_at;
        ASSERT_TRUE(scan.Scan(path, &CallbackLog::Record, log.user(), c.block));
        EXPECT_EQ(scan.files().size(), c.records);
        EXPECT_EQ(log.calls.size(), c.calls);
    }
}

TEST(Scan, RefusedReportMakesNoRecordAndTheScanGoesOn) {
    const std::string png = Sample("alpha.png");
    SmallVolume volume(200);
    volume.Put(10, png);
    volume.Put(150, png);
    test::TempDir tmp;
    FullScan scan;
    CallbackLog log;
    log.refuse_found = true;
    ASSERT_TRUE(scan.Scan(volume.Save(tmp), &CallbackLog::Record, log.user(), kBlock));
    EXPECT_TRUE(scan.files().empty());
    EXPECT_EQ(log.progress_calls(), 200u);
    EXPECT_EQ(log.calls.size(), 202u);
}

// A record at the last cluster of a block goes on to the next block without
// a progress call for that cluster.
TEST(Scan, RecordAtTheEndOfABlockSkipsItsProgressCall) {
    const std::string png = Sample("alpha.png");
    SmallVolume volume(100);
    volume.Put(5, png);  // the last of the block 2..5
    test::TempDir tmp;
    FullScan scan;
    CallbackLog log;
    ASSERT_TRUE(scan.Scan(volume.Save(tmp), &CallbackLog::Record, log.user(), 4 * 512));
    ASSERT_EQ(scan.files().size(), 1u);
    std::vector<uint32_t> progress;
    for (const auto& c : log.calls)
        if (c.progress) progress.push_back(c.cluster);
    ASSERT_GE(progress.size(), 4u);
    EXPECT_EQ(std::vector<uint32_t>(progress.begin(), progress.begin() + 4),
              (std::vector<uint32_t>{3, 4, 5, 7}));
    EXPECT_EQ(progress.size(), 99u);
}

// FAT16 with 64 KiB clusters: the scan steps by 64 KiB.
TEST(Scan, StepsByTheVolumesClusters) {
    const std::string png = Sample("alpha.png");
    test::FatImage image(16, 64 * 128, 128);
    ASSERT_EQ(image.cluster_bytes(), 65536u);
    const std::vector<uint8_t> bytes(png.begin(), png.end());
    image.WriteCluster(7, bytes);
    image.WriteCluster(30, bytes);
    // The bound counts a last cluster that the image holds only in part;
    // the scan looks at whole clusters.
    const size_t whole = (image.bytes().size() - image.data_start()) / 65536;
    const std::string path = image.Save("scan-64k.img");
    FullScan scan;
    CallbackLog log;
    ASSERT_TRUE(scan.Scan(path, &CallbackLog::Record, log.user(), kBlock));
    std::remove(path.c_str());
    EXPECT_EQ(scan.geometry().bytes_per_cluster, 65536u);
    ASSERT_EQ(scan.files().size(), 2u);
    EXPECT_EQ(scan.files()[0].first_cluster, 7u);
    EXPECT_EQ(scan.files()[1].first_cluster, 30u);
    EXPECT_EQ(log.progress_calls(), whole);
    EXPECT_EQ(scan.geometry().cluster_bound - 2, whole + 1);
}

// A record whose cluster holds no FAT boot sector opens as an embedded
// volume of no units: no records, no callback, success. An undeleter that
// already holds a FAT volume refuses a second scan.
TEST(Scan, PartitionWithoutFatAndSecondScan) {
    const std::string png = Sample("alpha.png");
    SmallVolume volume(100);
    volume.Put(4, png);
    test::TempDir tmp;
    const std::string path = volume.Save(tmp);
    FullScan parent;
    ASSERT_TRUE(parent.Scan(path, nullptr, 0, kBlock));
    ASSERT_EQ(parent.files().size(), 1u);
    FullScan inner;
    CallbackLog log;
    EXPECT_TRUE(inner.ScanPartition(parent, 0, &CallbackLog::Record, log.user(), kBlock));
    EXPECT_TRUE(inner.files().empty());
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(inner.geometry().cluster_bound, 2u);

    FullScan bad_index;
    EXPECT_FALSE(bad_index.ScanPartition(parent, 1, nullptr, 0, kBlock));

    const std::string dir = test::scan::ScanFixtures();
    FullScan fat;
    ASSERT_TRUE(fat.Scan(dir + "/fat32.img", nullptr, 0, kBlock));
    EXPECT_FALSE(fat.Scan(dir + "/fat32.img", nullptr, 0, kBlock));
    EXPECT_EQ(GetLastError(), uint32_t(KOLVEX_ERROR_INVALID_PARAMETER));
}

// The embedded volume ends where its last cluster ends; a file right after
// it belongs to the parent only.
TEST(Scan, EmbeddedScanStopsAtItsBound) {
    const std::string png = Sample("alpha.png");
    test::FatImage fat(16, 8400, 1);
    const std::vector<uint8_t> bytes(png.begin(), png.end());
    fat.WriteCluster(10, bytes);
    const size_t volume_at = 1024;
    std::vector<uint8_t> parent_bytes(volume_at + fat.bytes().size() + png.size() + 64 * 1024, 0);
    std::memcpy(parent_bytes.data() + volume_at, fat.bytes().data(), fat.bytes().size());
    std::memcpy(parent_bytes.data() + volume_at + fat.bytes().size(), png.data(), png.size());
    test::TempDir tmp;
    const std::string path = tmp / "parent.img";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(parent_bytes.data()), std::streamsize(parent_bytes.size()));

    FullScan parent;
    ASSERT_TRUE(parent.Scan(path, nullptr, 0, kBlock));
    uint32_t index = UINT32_MAX;
    for (uint32_t i = 0; i < parent.files().size(); ++i)
        if (parent.files()[i].kind == kind::kPartition) index = i;
    ASSERT_NE(index, UINT32_MAX);
    EXPECT_EQ(OffsetOf(parent, parent.files()[index]), volume_at);
    EXPECT_NE(RecordAt(parent, volume_at + fat.bytes().size()), nullptr);

    FullScan inner;
    ASSERT_TRUE(inner.ScanPartition(parent, index, nullptr, 0, kBlock));
    ASSERT_EQ(inner.files().size(), 1u);
    EXPECT_EQ(inner.files()[0].first_cluster, 10u);
    EXPECT_EQ(inner.files()[0].size, png.size());
}

}  // namespace
}  // namespace kolvex
