// SPDX-License-Identifier: GPL-3.0-or-later
// Recognisers asked about the clusters of a small image held in memory, the
// way the full scan asks them: a volume without a FAT (512-byte units
// numbered from 2), the scan buffer holding the bytes from the cluster on,
// and the reader left somewhere else in between.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fat/geometry.h"
#include "io/volume_reader.h"
#include "platform/file_handle.h"
#include "recognisers/plugin.h"
#include "corpus_skip.h"

namespace kolvex::test {

using Bytes = std::vector<uint8_t>;

// Builds a small volume in memory for recognisers and asks them about its clusters the way the
// full scan does. RecogniserImage writes the bytes into an anonymous memfd and puts a VolumeReader
// over it. Ask hands a plugin a copy of the bytes from one cluster on, checks that the reader ends
// where it was parked, and checks that a find reaches the callback once. AskAll repeats this for
// each cluster in order on the same plugin, and CallbackLog records every callback call through
// the user value. The rest locates and reads corpus and generated sample files.
inline Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline void Append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }
inline void Append(Bytes& to, const std::string& more) { to.insert(to.end(), more.begin(), more.end()); }

// Appends `fill` until the size is a multiple of `multiple`: 700 bytes padded to 512 become 1024,
// and an empty vector stays empty.
inline void PadTo(Bytes& bytes, size_t multiple, uint8_t fill = 0) {
    while (bytes.size() % multiple) bytes.push_back(fill);
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector, which callers
// treat as missing.
inline Bytes ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// One recorded callback call: the arguments as received, with the size joined from its two halves
// and a null extension kept as an empty string.
struct CallbackCall {
    bool object_null;
    std::string extension;
    int32_t kind;
    uint64_t size;
    int32_t found_count;
    uint32_t cluster;
    uint32_t cluster_bound;
    intptr_t user;
};

// Records every call of the scan callback; answers with `answer`.
struct CallbackLog {
    std::vector<CallbackCall> calls;
    uint8_t answer = 1;

    // The user value is the log's own address from user(), which is how a plain function pointer
    // reaches the log. size_high 1 and size_low 5 give 4294967301. The return value is what the
    // plugin is told, so setting `answer` to 0 lets a test watch the plugin stop.
    static uint8_t Callback(void* object, const char* extension, int32_t kind, uint32_t size_low,
                            uint32_t size_high, int32_t found_count, uint32_t cluster,
                            uint32_t cluster_bound, intptr_t user) {
        auto* log = reinterpret_cast<CallbackLog*>(user);
        log->calls.push_back({object == nullptr, extension ? extension : "", kind,
                              uint64_t(size_high) << 32 | size_low, found_count, cluster,
                              cluster_bound, user});
        return log->answer;
    }
    intptr_t user() { return reinterpret_cast<intptr_t>(this); }
};

// What Ask makes of one question: go_on is the plugin's return value, cluster is the one asked,
// and first_cluster is where the plugin says the file began; extension is filled only for a find,
// and kind only for a find or a stop.
struct Answer {
    bool go_on = true;
    uint64_t size = 0;
    std::string extension;
    uint32_t cluster = 0;
    uint32_t first_cluster = 0;
    int32_t kind = kind::kNone;
};

class RecogniserImage {
public:
    static constexpr uint32_t kClusterSize = 512;
    static constexpr uint64_t kParkedAt = 777;  // where the reader waits between questions

    // reader_size is passed on to the VolumeReader and is 8 MiB by default.
    explicit RecogniserImage(Bytes bytes, uint64_t reader_size = 8u << 20)
        : bytes_(std::move(bytes)) {
        // Padding makes the image whole clusters, and an empty image becomes one cluster of zeros,
        // so the volume always has at least one cluster.
        PadTo(bytes_, kClusterSize);
        if (bytes_.empty()) bytes_.resize(kClusterSize);
        const int fd = ::memfd_create("recogniser-image", MFD_CLOEXEC);
        size_t done = 0;
        // write may take fewer bytes than asked, so it loops until all are written or write
        // returns 0 or less.
        while (fd >= 0 && done < bytes_.size()) {
            const ssize_t n = ::write(fd, bytes_.data() + done, bytes_.size() - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        handle_ = FileHandle(fd);
        const uint8_t zero[512] = {};
        // Built from a blank boot sector and the image's count of 512-byte units; bound() reads
        // its cluster_bound.
        geometry_ = FatGeometry::FromBootSector(ByteView(zero, sizeof zero),
                                                uint32_t(bytes_.size() / 512));
        reader_ = std::make_unique<VolumeReader>(&handle_, &geometry_, reader_size, 0);
    }

    const Bytes& bytes() const { return bytes_; }
    uint32_t bound() const { return geometry_.cluster_bound; }
    uint32_t clusters() const { return uint32_t(bytes_.size() / kClusterSize); }
    // Clusters are numbered from 2: offset 0 is cluster 2, and offset 1024 is cluster 4.
    static uint32_t ClusterAt(uint64_t offset) { return uint32_t(offset / kClusterSize + 2); }
    VolumeReader& reader() { return *reader_; }

    // One question, checking that the reader is put back and that a found
    // file is told to the callback exactly once.
    Answer Ask(Plugin& plugin, uint32_t cluster, CallbackLog* log = nullptr,
               uint32_t bound_override = 0) {
        // cluster must be at least 2 and inside the image. At most 8 MiB from its start is handed
        // over, so for cluster 3 of a 2048-byte image the block is 1536 bytes.
        const uint64_t offset = uint64_t(cluster - 2) * kClusterSize;
        const size_t available = size_t(std::min<uint64_t>(bytes_.size() - offset, 8u << 20));
        // The scan hands recognisers a copy of the block.
        Bytes block(bytes_.begin() + ptrdiff_t(offset),
                    bytes_.begin() + ptrdiff_t(offset + available));
        // Parking the reader at an odd offset lets the Tell check below catch a recogniser that
        // moves it and does not put it back.
        reader_->Seek(int64_t(kParkedAt), 0);
        const size_t calls_before = log ? log->calls.size() : 0;
        Answer answer;
        answer.cluster = cluster;
        RecogniseResult result;
        // A nonzero bound_override replaces the volume's cluster bound for this one question.
        answer.go_on = plugin.Recognize({ByteView(block.data(), available), *reader_, cluster,
                                         bound_override ? bound_override : bound(), kClusterSize,
                                         41},
                                        result);
        answer.size = result.size;
        answer.first_cluster = result.first_cluster;
        EXPECT_EQ(reader_->Tell(), kParkedAt) << "reader moved at cluster " << cluster;
        // The extension is copied only for a find, and only when the plugin set one.
        if (answer.size != 0 && result.extension) answer.extension = result.extension;
        // Kind is read from the plugin for a find, or when the plugin asked the scan to stop.
        if (answer.size != 0 || !answer.go_on) answer.kind = plugin.GetKind();
        if (log) {
            // A find must reach the callback exactly once, and a miss never.
            EXPECT_EQ(log->calls.size() - calls_before, answer.size != 0 ? 1u : 0u)
                << "callback calls at cluster " << cluster;
        }
        return answer;
    }

    // Every cluster in order, as the scan does; the found files.
    std::vector<Answer> AskAll(Plugin& plugin, CallbackLog* log = nullptr) {
        std::vector<Answer> found;
        // Stops at the volume's bound or at the image's last cluster, whichever comes first. The
        // one plugin sees every cluster, so any state it keeps between questions carries across
        // them.
        for (uint32_t c = 2; c < bound() && c - 2 < clusters(); ++c) {
            Answer a = Ask(plugin, c, log);
            if (a.size != 0) found.push_back(a);
        }
        return found;
    }

private:
    Bytes bytes_;
    FileHandle handle_;
    FatGeometry geometry_;
    std::unique_ptr<VolumeReader> reader_;
};

inline std::filesystem::path CorpusFormats() {
    const char* dir = std::getenv("KOLVEX_CORPUS_DIR");
    // An unset or empty variable, or a corpus without a formats directory, gives an empty path, on
    // which callers skip.
    if (!dir || !*dir) return {};
    const std::filesystem::path formats = std::filesystem::path(dir) / "formats";
    return std::filesystem::is_directory(formats) ? formats : std::filesystem::path();
}

// Samples made by tools/make-format-samples, once per build tree; empty
// when the tools are missing.
inline std::filesystem::path FormatSamples() {
    const char* source = std::getenv("KOLVEX_SOURCE_DIR");
    const char* fixtures = std::getenv("KOLVEX_FIXTURES_DIR");
    // Without a source variable, the source root is taken as three levels above this header, which
    // sits in tests/engine.
    const std::filesystem::path src =
        source && *source ? std::filesystem::path(source)
                          : std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
    const std::filesystem::path out =
        std::filesystem::path(fixtures && *fixtures ? fixtures : "/tmp/kolvex-fixtures") / "formats";
    std::filesystem::create_directories(out.parent_path());
    const std::string lock_path = (out.parent_path() / ".formats.lock").string();
    const int lock = ::open(lock_path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    // An exclusive lock on a file beside the output stops concurrent test processes from running
    // the sample tool into the same directory at once, and closing the descriptor releases it. If
    // the lock file cannot be opened, the tool runs without the lock.
    if (lock >= 0) ::flock(lock, LOCK_EX);
    // Paths are wrapped in single quotes for the shell, and the tool's output is thrown away; only
    // its exit status decides the result.
    const std::string command = "'" + (src / "tools/make-format-samples").string() + "' '" +
                                out.string() + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    if (lock >= 0) ::close(lock);
    return status == 0 ? out : std::filesystem::path();
}

struct SampleRow {
    std::string name;
    std::string extension;
    uint64_t size;
    bool found;
};

// Each row is a name, an extension, a size and a found word, split on whitespace; found is true
// only for "yes". Reading stops at the first row that does not parse, and a missing file gives no
// rows.
inline std::vector<SampleRow> SampleRows(const std::filesystem::path& dir) {
    std::vector<SampleRow> rows;
    std::ifstream in(dir / "samples.tsv");
    std::string name, extension, found;
    uint64_t size = 0;
    while (in >> name >> extension >> size >> found) rows.push_back({name, extension, size, found == "yes"});
    return rows;
}

// A third-party file of the corpus and what a family of recognisers must
// make of it at its first cluster.
struct CorpusSizeCase {
    const char* file;
    const char* extension;  // null: must not be found
    uint64_t size;
};

// For each file, every recogniser of the family is built fresh with no callback and asked at
// cluster 2; when more than one finds something, the last in the list wins.
template <typename... Recognisers>
void ExpectCorpusSizes(std::initializer_list<CorpusSizeCase> cases) {
    const auto dir = CorpusFormats();
    // The skip reason names the first case's file, so `cases` must not be empty.
    if (dir.empty()) GTEST_SKIP() << CorpusSkipReason(std::string("formats/") + cases.begin()->file);
    for (const CorpusSizeCase& c : cases) {
        Bytes image = ReadFileBytes(dir / c.file);
        ASSERT_FALSE(image.empty()) << c.file;
        // 4096 zero bytes follow the file, so recognisers read zeros after it instead of reaching
        // the image's end.
        image.resize(image.size() + 4096, 0);
        RecogniserImage img(image);
        std::unique_ptr<Plugin> family[] = {std::make_unique<Recognisers>(nullptr, 0)...};
        Answer found;
        for (const auto& p : family) {
            const Answer a = img.Ask(*p, 2);
            if (a.size) found = a;
        }
        EXPECT_EQ(found.size, c.size) << c.file;
        // With a null extension only the size is checked.
        if (c.extension) {
            EXPECT_EQ(found.extension, c.extension) << c.file;
        }
    }
}


}  // namespace kolvex::test
