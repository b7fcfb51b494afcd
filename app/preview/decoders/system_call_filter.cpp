// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/preview/decoders/system_call_filter.h"

#include <QBuffer>
#include <QImageReader>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace vormand::decode {

void CloseInheritedDescriptors() {
    constexpr int kFirst = STDERR_FILENO + 1;
    if (::close_range(kFirst, ~0U, 0) == 0) return;
    // Kernels before 5.9 lack close_range, and some containers' filters
    // refuse it: then the open ones as /proc lists them, else every number a
    // descriptor can have.
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        std::vector<int> open;
        while (const dirent* entry = ::readdir(dir)) {
            char* end = nullptr;
            const long fd = std::strtol(entry->d_name, &end, 10);
            if (end != entry->d_name && *end == 0 && fd >= kFirst && fd != ::dirfd(dir)) open.push_back(int(fd));
        }
        ::closedir(dir);
        for (const int fd : open) ::close(fd);
        return;
    }
    // (A descriptor may lie above the soft limit, when it was lowered later.)
    rlimit limit{};
    const rlim_t end = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? std::min<rlim_t>(limit.rlim_max, INT_MAX) : 65536;
    for (rlim_t fd = kFirst; fd < end; ++fd) ::close(int(fd));
}

void LoadDecoderPlugins() {
    // Naming a format makes the reader load its plugin (and the libraries it
    // links, libjpeg and libtiff among them), whatever the device holds.
    // Their complaints about the empty device are of no interest.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    for (const QByteArray& format : formats) {
        QBuffer empty;
        QImageReader reader(&empty, format);
        reader.canRead();
    }
    qInstallMessageHandler(previous);
}

bool RestrictSystemCalls() {
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
    if (!filter) return false;
    // Threads Qt or a library started before now get the filter too.
    bool ok = seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1) == 0;
    const auto allow = [&](int call) { ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) == 0; };
    const auto allowIf = [&](int call, scmp_arg_cmp condition) {
        ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 1, condition) == 0;
    };
    // Found by running every kind of preview (pictures of each format, camera
    // RAW thumbnails, video frames of each container) under strace.
    for (const int call : {
             // reading the named file and the libraries' own data files
             SCMP_SYS(read), SCMP_SYS(readv), SCMP_SYS(pread64), SCMP_SYS(preadv), SCMP_SYS(lseek),
             SCMP_SYS(close), SCMP_SYS(fstat), SCMP_SYS(newfstatat), SCMP_SYS(statx), SCMP_SYS(stat),
             SCMP_SYS(lstat), SCMP_SYS(statfs), SCMP_SYS(fstatfs), SCMP_SYS(access), SCMP_SYS(faccessat),
             SCMP_SYS(faccessat2), SCMP_SYS(readlink), SCMP_SYS(readlinkat), SCMP_SYS(getdents64),
             SCMP_SYS(getcwd), SCMP_SYS(poll), SCMP_SYS(ppoll),
             // memory
             SCMP_SYS(brk), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(madvise), SCMP_SYS(mlock),
             SCMP_SYS(munlock), SCMP_SYS(get_mempolicy), SCMP_SYS(set_mempolicy),
             // threads (FFmpeg's slice threads, Qt's scaling pool) and time
             SCMP_SYS(futex), SCMP_SYS(set_robust_list), SCMP_SYS(get_robust_list), SCMP_SYS(rseq),
             SCMP_SYS(set_tid_address), SCMP_SYS(sched_yield), SCMP_SYS(sched_getaffinity),
             SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres), SCMP_SYS(gettimeofday), SCMP_SYS(time),
             SCMP_SYS(nanosleep), SCMP_SYS(clock_nanosleep), SCMP_SYS(getrandom), SCMP_SYS(eventfd2),
             // who and where am I
             SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(getppid), SCMP_SYS(getuid), SCMP_SYS(geteuid),
             SCMP_SYS(getgid), SCMP_SYS(getegid), SCMP_SYS(uname), SCMP_SYS(sysinfo), SCMP_SYS(getrlimit),
             // signals and the end
             SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigreturn), SCMP_SYS(sigaltstack),
             SCMP_SYS(exit), SCMP_SYS(exit_group)})
        allow(call);
    // Answers go to standard output (the pipe); standard error is /dev/null.
    for (const int call : {SCMP_SYS(write), SCMP_SYS(writev)}) {
        allowIf(call, SCMP_A0(SCMP_CMP_EQ, STDOUT_FILENO));
        allowIf(call, SCMP_A0(SCMP_CMP_EQ, STDERR_FILENO));
    }
    // A descriptor's flags only (FFmpeg sets close-on-exec on the file it
    // opens; the C library's fdopen reads the status flags). Never a copy:
    // with F_DUPFD a taken-over decoder could put a descriptor of its
    // choosing at standard output's number, and dup, dup2 and dup3 stay off
    // the list for the same reason.
    for (const int command : {F_GETFD, F_SETFD, F_GETFL, F_SETFL})
        allowIf(SCMP_SYS(fcntl), SCMP_A1(SCMP_CMP_EQ, scmp_datum_t(command)));
    // Files are opened to be read, and nothing else.
    const scmp_datum_t writing = O_ACCMODE | O_CREAT | O_TRUNC;
    allowIf(SCMP_SYS(open), SCMP_A1(SCMP_CMP_MASKED_EQ, writing, 0));
    allowIf(SCMP_SYS(openat), SCMP_A2(SCMP_CMP_MASKED_EQ, writing, 0));
    // Memory, never executable: all code was mapped before the filter.
    allowIf(SCMP_SYS(mmap), SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
    allowIf(SCMP_SYS(mprotect), SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
    // New threads only: a clone without CLONE_THREAD would be a process.
    // clone3's flags sit in memory the filter cannot read: refused as
    // missing, the C library falls back to clone.
    allowIf(SCMP_SYS(clone), SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD));
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0;
    // Limits read, never raised; signals only to itself (abort); a thread
    // may name itself.
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 2, SCMP_A0(SCMP_CMP_EQ, 0),
                                SCMP_A2(SCMP_CMP_EQ, 0)) == 0;
    allowIf(SCMP_SYS(tgkill), SCMP_A0(SCMP_CMP_EQ, scmp_datum_t(getpid())));
    allowIf(SCMP_SYS(prctl), SCMP_A0(SCMP_CMP_EQ, PR_SET_NAME));
    allowIf(SCMP_SYS(prctl), SCMP_A0(SCMP_CMP_EQ, PR_GET_NAME));
    ok = ok && seccomp_load(filter) == 0;
    seccomp_release(filter);
    return ok;
}

}  // namespace vormand::decode
