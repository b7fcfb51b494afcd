// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the hostile volumes of the tests (tests/engine/crafted_volumes.h)
// for bench/crafted-volumes.sh:
//
//   kolvex_crafted_images ntfs-deep IMAGE             2,000 folders deep, 255-character names
//   kolvex_crafted_images exfat-claims IMAGE [bitmap] 3,000 files each claiming a 4 GB heap
//
// The exFAT image is a sparse file of 4 GiB holding a few hundred KiB.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "crafted_volumes.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s ntfs-deep|exfat-claims IMAGE [bitmap]\n", argv[0]);
        return 2;
    }
    const std::string kind = argv[1];
    kolvex::crafted::SparseImage image;
    if (kind == "ntfs-deep") {
        const kolvex::crafted::Bytes bytes = kolvex::crafted::DeepNtfsTree(2000, 255);
        image.size = bytes.size();
        image.Put(0, bytes);
    } else if (kind == "exfat-claims") {
        image = kolvex::crafted::ExFatHeapClaims(3000, 4ull << 30, argc > 3 && std::string(argv[3]) == "bitmap");
    } else {
        std::fprintf(stderr, "unknown image %s\n", argv[1]);
        return 2;
    }
    const int fd = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || !image.WriteTo(fd)) {
        std::perror(argv[2]);
        return 1;
    }
    return ::close(fd) == 0 ? 0 : 1;
}
