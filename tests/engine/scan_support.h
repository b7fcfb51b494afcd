// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the full-scan and recogniser tests: the generated fixtures, an
// in-memory volume, and a callback that records what it is told.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fat/geometry.h"
#include "io/volume_reader.h"
#include "kolvex.h"
#include "platform/file_handle.h"
#include "recognisers/plugin.h"
#include "test_support.h"

// Own namespace: other recogniser tests have helpers of the same names.
namespace kolvex::test::scan {

// The samples and images of tools/make-scan-fixtures, made on first use
// (the script returns at once when they are up to date).
inline std::string ScanFixtures() {
    static const std::string dir = [] {
        const char* source = std::getenv("KOLVEX_SOURCE_DIR");
        const std::filesystem::path root =
            source && *source ? std::filesystem::path(source)
                              : std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
        std::string fixtures = FixturesDir();
        if (fixtures.empty())
            fixtures = (std::filesystem::temp_directory_path() /
                        ("kolvex-fixtures-" + std::to_string(getuid())))
                           .string();
        const std::string out = fixtures + "/scan";
        const std::string script = (root / "tools" / "make-scan-fixtures").string();
        if (!RunShell(ShellQuote(script) + " " + ShellQuote(out) + " >&2")) return std::string();
        return out;
    }();
    return dir;
}

inline std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// A volume without a file system held in memory: 512-byte units numbered
// from 2, as the scan sees any volume that has no FAT boot sector.
class MemoryVolume {
public:
    explicit MemoryVolume(uint64_t size, uint32_t reader_capacity = 8u << 20) {
        handle_ = FileHandle(memfd_create("kolvex-volume", MFD_CLOEXEC));
        if (ftruncate(handle_.fd(), off_t(size)) != 0) handle_.close();
        geometry_.total_clusters = uint32_t(size / 512);
        geometry_.cluster_bound = geometry_.total_clusters + 2;
        reader_ = std::make_unique<VolumeReader>(&handle_, &geometry_, reader_capacity, 0);
    }

    void Write(uint64_t offset, const std::vector<uint8_t>& bytes) {
        if (!handle_.valid()) return;
        ssize_t put = pwrite(handle_.fd(), bytes.data(), bytes.size(), off_t(offset));
        (void)put;
    }
    static uint64_t Offset(uint32_t cluster) { return uint64_t(cluster - 2) * 512; }
    static uint32_t Cluster(uint64_t offset) { return uint32_t(offset / 512 + 2); }

    // The bytes the scan would hold in its block from cluster c on.
    std::vector<uint8_t> Block(uint32_t c, size_t length) const {
        std::vector<uint8_t> out(length);
        const int64_t got = handle_.ReadAt(Offset(c), out.data(), length);
        out.resize(got > 0 ? size_t(got) : 0);
        return out;
    }

    VolumeReader& reader() { return *reader_; }
    FatGeometry& geometry() { return geometry_; }
    uint32_t bound() const { return geometry_.cluster_bound; }
    const FileHandle& handle() const { return handle_; }

private:
    FileHandle handle_;
    FatGeometry geometry_;
    std::unique_ptr<VolumeReader> reader_;
};

// One call of the scan callback.
struct CallbackCall {
    bool progress;  // null object and extension
    std::string extension;
    int32_t kind;
    uint64_t size;
    int32_t found_count;
    uint32_t cluster;
    uint32_t bound;
};

// Records every call; answers "stop" from call number stop_at on (0: never),
// or to every found-file report when refuse_found is set.
struct CallbackLog {
    std::vector<CallbackCall> calls;
    size_t stop_at = 0;
    bool refuse_found = false;

    static uint8_t Record(void* object, const char* extension, int32_t kind, uint32_t size_low,
                          uint32_t size_high, int32_t found_count, uint32_t cluster,
                          uint32_t bound, intptr_t user) {
        auto* log = reinterpret_cast<CallbackLog*>(user);
        const bool progress = object == nullptr && extension == nullptr && kind == kind::kNone;
        log->calls.push_back({progress, extension ? extension : "", kind,
                              uint64_t(size_high) << 32 | size_low, found_count, cluster, bound});
        if (log->stop_at != 0 && log->calls.size() >= log->stop_at) return 0;
        if (log->refuse_found && !progress) return 0;
        return 1;
    }
    intptr_t user() { return reinterpret_cast<intptr_t>(this); }
    size_t progress_calls() const {
        size_t n = 0;
        for (const auto& c : calls) n += c.progress;
        return n;
    }
};

}  // namespace kolvex::test::scan
