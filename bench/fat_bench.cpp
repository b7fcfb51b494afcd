// SPDX-License-Identifier: GPL-3.0-or-later
// Driver for the FAT benchmarks (bench/fat-*.sh): runs one engine operation
// through the C interface so that wall time and peak memory of exactly that
// operation can be measured from outside.
//
//   kolvex_fat_bench scan IMAGE              fast scan; prints every record
//   kolvex_fat_bench restore IMAGE NAME OUT  restores the record named NAME
//                                            ("?" matches any one character)
//   kolvex_fat_bench footprint IMAGE         FAT bytes, records, records' bytes
//   kolvex_fat_bench idle                    nothing: the baseline for memory
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "contract/undeleter.h"
#include "fat/fat_undeleter.h"
#include "kolvex.h"
#include "platform/text.h"

namespace {

std::u16string Widen(const std::string& utf8) { return kolvex::Utf8ToUtf16(utf8); }

// One listing line at a time through one buffer: the driver's own printing
// is not what the benchmarks measure. Files listed one after the other
// mostly share their folder: its path is converted once.
class LinePrinter {
public:
    void Print(const FoundFileInfo& info) {
        const std::u16string_view wide = info.path_wide ? info.path_wide : u"";
        if (wide != last_path_) {
            last_path_ = wide;
            path_.clear();
            kolvex::AppendUtf16AsUtf8(path_, wide);
        }
        line_ = path_;
        line_ += '\\';
        if (info.long_name) kolvex::AppendUtf16AsUtf8(line_, info.long_name);
        AppendNumber(info.size_low);
        AppendNumber(info.state);
        line_ += '\n';
        std::fwrite(line_.data(), 1, line_.size(), stdout);
    }

private:
    void AppendNumber(unsigned value) {
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        line_ += '\t';
        line_.append(digits, end);
    }

    std::u16string last_path_;
    std::string path_;
    std::string line_;
};

FoundFileInfo Info(KolvexHandle h, uint32_t i, uint32_t request) {
    FoundFileInfo info{};
    info.struct_size = KOLVEX_FOUND_FILE_INFO_SIZE;
    info.request = request;
    GetFileInfo(h, i, &info);
    return info;
}

template <typename String>
size_t HeapBytes(const String& s) {
    // libstdc++ keeps short strings inside the object.
    constexpr size_t inline_chars = 15 / sizeof(typename String::value_type);
    return s.capacity() > inline_chars ? (s.capacity() + 1) * sizeof(typename String::value_type)
                                       : 0;
}

// "?" in pattern matches any one character (a deleted short name has 0xE5
// in place of its first one).
bool NameMatches(const std::u16string& pattern, const char16_t* name) {
    if (!name) return false;
    const std::u16string n(name);
    if (n.size() != pattern.size()) return false;
    for (size_t i = 0; i < n.size(); ++i)
        if (pattern[i] != u'?' && pattern[i] != n[i]) return false;
    return true;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: kolvex_fat_bench scan IMAGE | restore IMAGE NAME OUT | "
                 "footprint IMAGE | idle\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string command = argv[1];
    if (command == "idle") return 0;
    if (argc < 3) return Usage();
    const std::u16string image = Widen(argv[2]);
    KolvexHandle h = FindErasedFiles(image.c_str(), KOLVEX_MODE_ALL);
    if (!h) {
        std::fprintf(stderr, "cannot list %s (error %u)\n", argv[2], KolvexGetLastError());
        return 1;
    }
    const uint32_t count = uint32_t(GetFoundFilesCount(h));
    int status = 0;
    if (command == "scan") {
        LinePrinter printer;
        for (uint32_t i = 0; i < count; ++i)
            printer.Print(Info(h, i, KOLVEX_INFO_NAMES | KOLVEX_INFO_STATE));
    } else if (command == "restore" && argc == 5) {
        const std::u16string name = Widen(argv[3]);
        uint32_t index = count;
        for (uint32_t i = 0; i < count && index == count; ++i) {
            const FoundFileInfo info = Info(h, i, KOLVEX_INFO_NAMES);
            if (NameMatches(name, info.long_name)) index = i;
        }
        if (index == count) {
            std::fprintf(stderr, "no record named %s\n", argv[3]);
            status = 1;
        } else if (!RestoreErasedFile(h, index, Widen(argv[4]).c_str())) {
            std::fprintf(stderr, "restore failed (error %u)\n", KolvexGetLastError());
            status = 1;
        }
    } else if (command == "footprint") {
        // The handle is the undeleter object itself.
        auto* fat = dynamic_cast<kolvex::CKolvex*>(reinterpret_cast<kolvex::IUndeleter*>(h));
        if (!fat) {
            status = 1;
        } else {
            const auto& files = fat->files();
            size_t bytes = files.capacity() * sizeof(kolvex::FoundFile);
            for (const auto& f : files)
                bytes += HeapBytes(f.short_name) + HeapBytes(f.extension) +
                         HeapBytes(f.long_name) + HeapBytes(f.path) + HeapBytes(f.path_wide);
            const auto& g = fat->geometry();
            std::printf("fat_bytes\t%llu\nrecords\t%zu\nrecord_bytes\t%zu\n",
                        static_cast<unsigned long long>(g.FatCopySize()),
                        files.size(), bytes);
        }
    } else {
        status = Usage();
    }
    CloseErasedFiles(h);
    return status;
}
