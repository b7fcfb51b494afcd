// SPDX-License-Identifier: GPL-3.0-or-later
/*
 * Runs one fast scan through the engine's C interface and asks every record
 * for its names and state, as the results page does, so that /usr/bin/time
 * sees exactly that:
 *
 *   listing-driver IMAGE [records]
 *
 * Prints "records N", "limits 0xBITS", "longest_path N" (UTF-16 units) and
 * "state S N" for every state seen; with "records", first a line "state
 * size short_name" per record. Exit status 1 when the listing fails.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <uchar.h>

#include "kolvex.h"

/* UTF-8 to zero-terminated UTF-16; the benchmark's paths are ASCII. */
static char16_t* widen(const char* s) {
    size_t n = strlen(s);
    char16_t* out = calloc(n + 1, sizeof *out);
    if (!out) return NULL;
    for (size_t i = 0; i < n; ++i) out[i] = (unsigned char)s[i];
    return out;
}

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 3 && strcmp(argv[2], "records") == 0)) {
        fprintf(stderr, "usage: listing-driver IMAGE [records]\n");
        return 2;
    }
    char16_t* path = widen(argv[1]);
    KolvexHandle handle = FindErasedFiles(path, KOLVEX_MODE_ALL);
    free(path);
    if (!handle) {
        fprintf(stderr, "listing-driver: listing failed, error %u\n", KolvexGetLastError());
        return 1;
    }
    int32_t count = GetFoundFilesCount(handle);
    uint64_t states[5] = {0};
    size_t longest = 0;
    for (int32_t i = 0; i < count; ++i) {
        FoundFileInfo info;
        memset(&info, 0, sizeof info);
        info.struct_size = KOLVEX_FOUND_FILE_INFO_SIZE;
        info.request = KOLVEX_INFO_NAMES | KOLVEX_INFO_STATE;
        if (!GetFileInfo(handle, (uint32_t)i, &info)) continue;
        if (info.state < 5) ++states[info.state];
        if (argc == 3)
            printf("%u\t%u\t%s\n", (unsigned)info.state, info.size_low,
                   info.short_name ? info.short_name : "");
        size_t n = 0;
        if (info.path_wide)
            while (info.path_wide[n]) ++n;
        if (n > longest) longest = n;
    }
    printf("records %d\nlimits 0x%x\nlongest_path %zu\n", count, GetLimitsReached(handle), longest);
    for (int s = 0; s < 5; ++s)
        if (states[s]) printf("state %d %llu\n", s, (unsigned long long)states[s]);
    CloseErasedFiles(handle);
    return 0;
}
