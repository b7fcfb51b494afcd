// SPDX-License-Identifier: GPL-3.0-or-later
/*
 * One full scan through the engine's C interface, timed alone, then every
 * record restored:
 *
 *   fragments-driver IMAGE [OUTDIR]
 *
 * Prints "scan_seconds<TAB>S<TAB>CPU" (wall and processor time of the scan),
 * then per record
 * "index<TAB>size<TAB>joined<TAB>path" (path empty without OUTDIR).
 */
#define _POSIX_C_SOURCE 200809L
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <uchar.h>

#include "kolvex.h"

static uint8_t on_scan(void* object, const char* extension, int32_t kind, uint32_t size_low,
                       uint32_t size_high, int32_t found_count, uint32_t cluster,
                       uint32_t cluster_bound, intptr_t user) {
    (void)object, (void)extension, (void)kind, (void)size_low, (void)size_high;
    (void)found_count, (void)cluster, (void)cluster_bound, (void)user;
    // Every report returns 1 and its arguments are ignored, so the callback adds almost nothing to
    // the timed scan.
    return 1;
}

/* ASCII paths only: the benchmark makes its own. */
static char16_t* widen(const char* s) {
    // Each byte becomes one UTF-16 unit. calloc's zero fill supplies the terminator, and NULL
    // comes back when allocation fails.
    size_t n = strlen(s);
    char16_t* out = calloc(n + 1, sizeof *out);
    if (!out) return NULL;
    for (size_t i = 0; i < n; ++i) out[i] = (char16_t)(unsigned char)s[i];
    return out;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: fragments-driver IMAGE [OUTDIR]\n");
        return 2;
    }
    char16_t* path = widen(argv[1]);
    struct timespec t0, t1, c0, c1;
    // The timestamps bracket only FindErasedFilesScan, which reads in blocks of 8388608 bytes (8
    // MiB).
    clock_gettime(CLOCK_MONOTONIC, &t0);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c0);
    KolvexHandle handle = FindErasedFilesScan(path, on_scan, 0, 8388608u);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c1);
    clock_gettime(CLOCK_MONOTONIC, &t1);
    free(path);
    if (!handle) {
        fprintf(stderr, "fragments-driver: scan failed, error %u\n", KolvexGetLastError());
        return 1;
    }
    // A negative nanosecond difference still comes out right: 5.900 s to 7.100 s gives 2 − 0.8 =
    // 1.2 s.
    printf("scan_seconds\t%.3f\t%.3f\n", (double)(t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9,
           (double)(c1.tv_sec - c0.tv_sec) + (c1.tv_nsec - c0.tv_nsec) / 1e9);
    int32_t count = GetFoundFilesCount(handle);
    for (int32_t i = 0; i < count; ++i) {
        FoundFileInfo info;
        // Zeroed, with struct_size set for the engine, and only the names requested.
        memset(&info, 0, sizeof info);
        info.struct_size = KOLVEX_FOUND_FILE_INFO_SIZE;
        info.request = KOLVEX_INFO_NAMES;
        // A record whose info cannot be read gets no output line.
        if (!GetFileInfo(handle, (uint32_t)i, &info)) continue;
        char target[4096] = "";
        if (argc > 2) {
            // The target is "OUTDIR/index.extension"; a failed restore clears it, leaving the path
            // column empty.
            snprintf(target, sizeof target, "%s/%d.%s", argv[2], i, info.extension);
            char16_t* wide = widen(target);
            if (!wide || !RestoreErasedFile(handle, (uint32_t)i, wide)) target[0] = 0;
            free(wide);
        }
        // The size is put together from its two 32-bit halves; the joined column is 1 when
        // KOLVEX_ATTR_JOINED is set.
        printf("%d\t%llu\t%d\t%s\n", i,
               (unsigned long long)((uint64_t)info.size_high << 32 | info.size_low),
               (info.attributes & KOLVEX_ATTR_JOINED) != 0, target);
    }
    CloseErasedFiles(handle);
    return 0;
}
