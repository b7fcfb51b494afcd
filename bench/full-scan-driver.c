// SPDX-License-Identifier: GPL-3.0-or-later
/*
 * Runs one full scan through the engine's C interface, so that a timer or
 * /usr/bin/time sees exactly that:
 *
 *   full-scan-driver IMAGE [BLOCK_SIZE]
 *
 * Prints one line per file the recognisers report, from the callback:
 * "cluster<TAB>size<TAB>extension<TAB>kind", then "records<TAB>N" with the
 * count of the handle. Exit status 1 when the scan fails.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <uchar.h>

#include "kolvex.h"

static uint64_t progress_calls;

static uint8_t on_scan(void* object, const char* extension, int32_t kind, uint32_t size_low,
                       uint32_t size_high, int32_t found_count, uint32_t cluster,
                       uint32_t cluster_bound, intptr_t user) {
    (void)found_count;
    (void)cluster_bound;
    (void)user;
    if (object == NULL && extension == NULL && kind == 0) {
        ++progress_calls;
        return 1;
    }
    printf("%u\t%llu\t%s\t%d\n", cluster,
           (unsigned long long)((uint64_t)size_high << 32 | size_low),
           extension ? extension : "", kind);
    return 1;
}

/* UTF-8 to zero-terminated UTF-16 (paths of the benchmark data). */
static char16_t* widen(const char* s) {
    size_t n = strlen(s);
    char16_t* out = calloc(2 * n + 1, sizeof *out);
    size_t o = 0;
    if (!out) return NULL;
    for (size_t i = 0; i < n;) {
        unsigned char b = (unsigned char)s[i];
        uint32_t cp = b;
        size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        if (len > 1) cp = b & (0x3F >> (len - 1));
        for (size_t j = 1; j < len && i + j < n; ++j) cp = cp << 6 | ((unsigned char)s[i + j] & 0x3F);
        i += len;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out[o++] = (char16_t)(0xD800 + (cp >> 10));
            out[o++] = (char16_t)(0xDC00 + (cp & 0x3FF));
        } else {
            out[o++] = (char16_t)cp;
        }
    }
    return out;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: full-scan-driver IMAGE [BLOCK_SIZE]\n");
        return 2;
    }
    uint32_t block = argc > 2 ? (uint32_t)strtoul(argv[2], NULL, 0) : 8388608u;
    char16_t* path = widen(argv[1]);
    KolvexHandle handle = FindErasedFilesScan(path, on_scan, 0, block);
    free(path);
    if (!handle) {
        fprintf(stderr, "full-scan-driver: scan failed, error %u\n", KolvexGetLastError());
        return 1;
    }
    printf("records\t%d\n", GetFoundFilesCount(handle));
    fprintf(stderr, "progress calls: %llu\n", (unsigned long long)progress_calls);
    CloseErasedFiles(handle);
    return 0;
}
