// SPDX-License-Identifier: GPL-3.0-or-later
/*
 * A failing card for tests and benchmarks: a FUSE file system with one file,
 * "disk.img", that serves an image file's bytes, answers EIO to any read that
 * touches the chosen bad sectors, is slow on a chosen range, and can hang on
 * another until the test lets it go.
 *
 *   failing_fuse [--hold START+COUNT HELD RELEASE] IMAGE MOUNTPOINT BAD SLOW [FUSE OPTIONS]
 *
 * BAD: "-" or START+COUNT[,START+COUNT...] in 512-byte sectors.
 * SLOW: "-" or START+COUNT:MS, every read touching the range waits MS ms.
 * --hold: a read touching the range (sectors) creates the file HELD and
 * waits until the file RELEASE exists, so a test can act while the reader
 * is known to be inside the range, however fast the machine.
 * Reads bypass the page cache (direct_io), so every read reaches us as the
 * reader asked for it, the way a device's reads reach the device.
 */
#define FUSE_USE_VERSION 31
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#define MAX_RANGES 256

struct range {
    uint64_t start;
    uint64_t end; /* bytes, exclusive */
};

static int image_fd = -1;
static uint64_t image_size;
static struct range bad[MAX_RANGES];
static int bad_count;
static struct range slow;
static long slow_ms;
static struct range hold;
static const char* hold_held;
static const char* hold_release;

static int parse_ranges(const char* text, struct range* out, int max) {
    int count = 0;
    if (strcmp(text, "-") == 0) return 0;
    const char* p = text;
    while (*p && count < max) {
        char* end;
        unsigned long long start = strtoull(p, &end, 10);
        if (*end != '+') return -1;
        unsigned long long length = strtoull(end + 1, &end, 10);
        out[count].start = start * 512;
        out[count].end = (start + length) * 512;
        ++count;
        if (*end == ',') ++end;
        else if (*end != '\0' && *end != ':') return -1;
        if (*end == ':') break;
        p = end;
    }
    return count;
}

static int touches(const struct range* r, uint64_t offset, uint64_t length) {
    return r->end > r->start && offset < r->end && offset + length > r->start;
}

static int fs_getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
    (void)fi;
    memset(st, 0, sizeof *st);
    if (strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    if (strcmp(path, "/disk.img") != 0) return -ENOENT;
    st->st_mode = S_IFREG | 0444;
    st->st_nlink = 1;
    st->st_size = (off_t)image_size;
    return 0;
}

static int fs_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info* fi,
                      enum fuse_readdir_flags flags) {
    (void)offset;
    (void)fi;
    (void)flags;
    if (strcmp(path, "/") != 0) return -ENOENT;
    fill(buf, ".", NULL, 0, 0);
    fill(buf, "..", NULL, 0, 0);
    fill(buf, "disk.img", NULL, 0, 0);
    return 0;
}

static int fs_open(const char* path, struct fuse_file_info* fi) {
    if (strcmp(path, "/disk.img") != 0) return -ENOENT;
    if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
    fi->direct_io = 1;
    return 0;
}

static int fs_read(const char* path, char* buf, size_t size, off_t offset, struct fuse_file_info* fi) {
    (void)path;
    (void)fi;
    if ((uint64_t)offset >= image_size) return 0;
    if ((uint64_t)offset + size > image_size) size = (size_t)(image_size - (uint64_t)offset);
    if (slow_ms > 0 && touches(&slow, (uint64_t)offset, size)) {
        struct timespec wait = {slow_ms / 1000, (slow_ms % 1000) * 1000000L};
        nanosleep(&wait, NULL);
    }
    if (hold_release && touches(&hold, (uint64_t)offset, size) && access(hold_release, F_OK) != 0) {
        const int held = open(hold_held, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (held >= 0) close(held);
        const struct timespec wait = {0, 10 * 1000000L};
        while (access(hold_release, F_OK) != 0) nanosleep(&wait, NULL);
    }
    for (int i = 0; i < bad_count; ++i)
        if (touches(&bad[i], (uint64_t)offset, size)) return -EIO;
    ssize_t n = pread(image_fd, buf, size, offset);
    return n < 0 ? -errno : (int)n;
}

static const struct fuse_operations operations = {
    .getattr = fs_getattr,
    .readdir = fs_readdir,
    .open = fs_open,
    .read = fs_read,
};

int main(int argc, char** argv) {
    char* program = argv[0];
    if (argc >= 5 && strcmp(argv[1], "--hold") == 0) {
        struct range held_ranges[1];
        if (parse_ranges(argv[2], held_ranges, 1) != 1) {
            fprintf(stderr, "bad range syntax\n");
            return 2;
        }
        hold = held_ranges[0];
        hold_held = argv[3];
        hold_release = argv[4];
        argc -= 4;
        argv += 4;
    }
    if (argc < 5) {
        fprintf(stderr, "usage: %s [--hold START+COUNT HELD RELEASE] IMAGE MOUNTPOINT BAD SLOW [FUSE OPTIONS]\n",
                program);
        return 2;
    }
    image_fd = open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (image_fd < 0 || fstat(image_fd, &st) != 0) {
        perror(argv[1]);
        return 1;
    }
    image_size = (uint64_t)st.st_size;
    bad_count = parse_ranges(argv[3], bad, MAX_RANGES);
    struct range slow_ranges[1];
    const int slow_count = parse_ranges(argv[4], slow_ranges, 1);
    if (bad_count < 0 || slow_count < 0) {
        fprintf(stderr, "bad range syntax\n");
        return 2;
    }
    if (slow_count == 1) {
        slow = slow_ranges[0];
        const char* colon = strchr(argv[4], ':');
        slow_ms = colon ? strtol(colon + 1, NULL, 10) : 0;
    }
    /* fuse_main sees: program, mount point, then the FUSE options. */
    char* fuse_argv[64];
    int fuse_argc = 0;
    fuse_argv[fuse_argc++] = program;
    fuse_argv[fuse_argc++] = argv[2];
    for (int i = 5; i < argc && fuse_argc < 63; ++i) fuse_argv[fuse_argc++] = argv[i];
    fuse_argv[fuse_argc] = NULL;
    return fuse_main(fuse_argc, fuse_argv, &operations, NULL);
}
