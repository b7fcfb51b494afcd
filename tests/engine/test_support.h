// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers for tests that drive the engine end to end on disk images: MD5,
// UTF-8/UTF-16 conversion, temporary folders, TSV tables, fixture lookup.
#pragma once

#include "corpus_skip.h"
#include "platform/text.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kolvex::test {

// MD5 (RFC 1321) of a byte string, as 32 lower-case hex digits.
inline std::string Md5Hex(const std::string& data) {
    static constexpr uint32_t k[64] = {
            0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
            0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
            0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
            0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
            0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
            0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
            0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
            0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
            0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
            0xeb86d391};
    static constexpr int shift[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22,
                                      5,  9,  14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 5,  9,  14, 20,
                                      4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                                      6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};
    uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    std::string msg = data;
    const uint64_t bits = uint64_t(data.size()) * 8;
    msg.push_back(char(0x80));
    while (msg.size() % 64 != 56) msg.push_back('\0');
    for (int i = 0; i < 8; ++i) msg.push_back(char(uint8_t(bits >> (8 * i))));
    for (size_t off = 0; off < msg.size(); off += 64) {
        uint32_t m[16];
        for (int i = 0; i < 16; ++i) {
            const auto* p = reinterpret_cast<const uint8_t*>(msg.data() + off + size_t(4 * i));
            m[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        }
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
        for (int i = 0; i < 64; ++i) {
            uint32_t f;
            int g;
            if (i < 16) {
                f = (b & c) | (~b & d);
                g = i;
            } else if (i < 32) {
                f = (d & b) | (~d & c);
                g = (5 * i + 1) % 16;
            } else if (i < 48) {
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
            } else {
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
            }
            const uint32_t sum = a + f + k[i] + m[g];
            a = d;
            d = c;
            c = b;
            b = b + ((sum << shift[i]) | (sum >> (32 - shift[i])));
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
    }
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (uint32_t word : h)
        for (int i = 0; i < 4; ++i) {
            const uint8_t byte = uint8_t(word >> (8 * i));
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 15]);
        }
    return out;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string ShellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// MD5 of a file; whole images go through md5sum, which is much faster than
// the code above under the sanitizers.
inline std::string FileMd5(const std::string& path) {
    std::string out;
    if (FILE* p = popen(("md5sum < " + ShellQuote(path) + " 2>/dev/null").c_str(), "r")) {
        char buf[64] = {};
        if (std::fgets(buf, sizeof buf, p)) out.assign(buf, strnlen(buf, 32));
        if (pclose(p) != 0) out.clear();
    }
    return out.size() == 32 ? out : Md5Hex(ReadFile(path));
}

inline std::u16string ToU16(const std::string& utf8) { return kolvex::Utf8ToUtf16(utf8); }

inline std::string ToUtf8(std::u16string_view s) { return kolvex::Utf16ToUtf8(s); }

inline std::u16string U16(const char16_t* s) { return s ? std::u16string(s) : std::u16string(); }

// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kolvex-test-XXXXXX").string();
        if (mkdtemp(tmpl.data())) path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline std::string EnvDir(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return {};
    std::error_code ec;
    return std::filesystem::is_directory(v, ec) ? std::string(v) : std::string();
}

// build/fixtures, made by the CTest setup scripts; empty when absent.
inline std::string FixturesDir() { return EnvDir("KOLVEX_FIXTURES_DIR"); }
// The third-party corpus; empty when absent (its tests are skipped then).
inline std::string CorpusDir() { return EnvDir("KOLVEX_CORPUS_DIR"); }
// The source tree (checked-in fixtures); run by hand, three folders above
// this file.
inline std::string SourceDir() {
    const char* v = std::getenv("KOLVEX_SOURCE_DIR");
    if (v && *v) return v;
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().string();
}

inline bool RunShell(const std::string& command) { return std::system(command.c_str()) == 0; }

// A tab-separated table with a header row; lines starting with # are skipped.
using TsvRow = std::map<std::string, std::string>;
inline std::vector<TsvRow> ReadTsv(const std::string& path) {
    std::ifstream in(path);
    std::vector<TsvRow> rows;
    std::vector<std::string> header;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> cells;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, '\t')) cells.push_back(cell);
        if (header.empty()) {
            header = cells;
            continue;
        }
        TsvRow row;
        for (size_t i = 0; i < header.size(); ++i) row[header[i]] = i < cells.size() ? cells[i] : "";
        rows.push_back(row);
    }
    return rows;
}

// Runs body in a child process; true when it exits with status 0 within the
// time limit. A child that overruns is killed, so a hang fails the test
// instead of stalling the whole run.
inline bool FinishesWithin(std::chrono::seconds limit, const std::function<bool()>& body) {
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) _exit(body() ? 0 : 1);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (true) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (r < 0) return false;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace kolvex::test
