// SPDX-License-Identifier: GPL-3.0-or-later
// Writes one crafted FAT volume of tests/engine/claims_images.h to a file,
// for the fuzz seeds (tools/make-claims-seeds) and the benchmark
// (bench/crafted-claims.sh).
//
//   kolvex_claims_images loop FAT_TYPE ENTRIES OUT
//   kolvex_claims_images truncated OUT
//   kolvex_claims_images tree FAT_TYPE DEPTH NAME_CHARS FILES_PER_LEVEL FILES_AT_BOTTOM OUT
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/claims_images.h"

namespace {

uint32_t Number(const char* s) { return uint32_t(std::strtoul(s, nullptr, 10)); }

bool Write(const std::vector<uint8_t>& bytes, const char* path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kolvex::test;
    const std::string shape = argc > 1 ? argv[1] : "";
    bool ok = false;
    if (shape == "loop" && argc == 5) {
        ok = Write(LoopImage(int(Number(argv[2])), Number(argv[3])).bytes(), argv[4]);
    } else if (shape == "truncated" && argc == 3) {
        ok = Write(TruncatedImage(), argv[2]);
    } else if (shape == "tree" && argc == 8) {
        ok = Write(TreeImage(int(Number(argv[2])), Number(argv[3]), Number(argv[4]), Number(argv[5]),
                             Number(argv[6]))
                       .bytes(),
                   argv[7]);
    } else {
        std::fprintf(stderr,
                     "usage: kolvex_claims_images loop FAT_TYPE ENTRIES OUT | truncated OUT |\n"
                     "       tree FAT_TYPE DEPTH NAME_CHARS FILES_PER_LEVEL FILES_AT_BOTTOM OUT\n");
        return 2;
    }
    if (!ok) std::perror("kolvex_claims_images");
    return ok ? 0 : 1;
}
