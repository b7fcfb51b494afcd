// vormand-decode: decodes files for the preview in a process of its own,
// so that a decoder fault on a damaged file ends only this process.
//   vormand-decode --serve
//       answers requests on standard input (see decode_client.h) until it
//       closes;
//   vormand-decode picture|raw|video FILE [WIDTH HEIGHT]
//       decodes one file; exit code 0 with a picture, 1 without, 2 for
//       wrong arguments.
// Answers are "VDEC", the width and height (32-bit little-endian) and the
// pixels as 32-bit ARGB rows on standard output.
#include "app/preview/decode_client.h"
#include "app/preview/decoders/decoders.h"
#include "core/wizard/preview_rules.h"

#include <QCoreApplication>
#include <QStringList>

#include <fcntl.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace {

void LimitResources() {
#if !defined(__SANITIZE_ADDRESS__)
    // A hostile file must not make the decoder eat the machine. (Under
    // AddressSanitizer the shadow memory alone reserves far more address
    // space, so the sanitizer's own allocation limit stands in.)
    const rlimit memory{rlim_t(3) << 30, rlim_t(3) << 30};
    setrlimit(RLIMIT_AS, &memory);
#endif
    // A decoder caught in a loop ends; the client starts a fresh one. The
    // answer goes to a pipe: no file of any size is ever written.
    const rlimit cpu{300, 310};
    setrlimit(RLIMIT_CPU, &cpu);
    const rlimit files{0, 0};
    setrlimit(RLIMIT_FSIZE, &files);
}

// What the decoders never need: no network, no other program, no new
// process, no file opened for writing, nothing that reaches other
// processes or the kernel's configuration. A refused call fails with EPERM
// (the decoder reports no picture) rather than killing the process.
bool RestrictSystemCalls() {
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    if (!filter) return false;
    const uint32_t refuse = SCMP_ACT_ERRNO(EPERM);
    bool ok = true;
    const auto rule = [&](int call, unsigned count = 0, const scmp_arg_cmp* arg = nullptr) {
        ok = ok && (count == 0 ? seccomp_rule_add(filter, refuse, call, 0)
                               : seccomp_rule_add_array(filter, refuse, call, count, arg)) == 0;
    };
    // Sockets of any kind but the local ones some libraries use for nothing
    // more than a pair with themselves.
    const scmp_arg_cmp notLocal = SCMP_A0(SCMP_CMP_NE, AF_UNIX);
    rule(SCMP_SYS(socket), 1, &notLocal);
    for (const int call : {SCMP_SYS(connect), SCMP_SYS(bind), SCMP_SYS(listen), SCMP_SYS(accept),
                           SCMP_SYS(accept4), SCMP_SYS(execve), SCMP_SYS(execveat), SCMP_SYS(fork),
                           SCMP_SYS(vfork), SCMP_SYS(ptrace), SCMP_SYS(process_vm_writev),
                           SCMP_SYS(process_vm_readv), SCMP_SYS(mount), SCMP_SYS(umount2), SCMP_SYS(unshare),
                           SCMP_SYS(setns), SCMP_SYS(chroot), SCMP_SYS(pivot_root), SCMP_SYS(kexec_load),
                           SCMP_SYS(init_module), SCMP_SYS(finit_module), SCMP_SYS(delete_module),
                           SCMP_SYS(bpf), SCMP_SYS(perf_event_open), SCMP_SYS(keyctl), SCMP_SYS(add_key),
                           SCMP_SYS(request_key), SCMP_SYS(io_uring_setup), SCMP_SYS(userfaultfd),
                           SCMP_SYS(unlink), SCMP_SYS(unlinkat), SCMP_SYS(rename), SCMP_SYS(renameat),
                           SCMP_SYS(renameat2), SCMP_SYS(mkdir), SCMP_SYS(mkdirat), SCMP_SYS(rmdir),
                           SCMP_SYS(symlink), SCMP_SYS(symlinkat), SCMP_SYS(link), SCMP_SYS(linkat),
                           SCMP_SYS(truncate), SCMP_SYS(chmod), SCMP_SYS(fchmodat), SCMP_SYS(chown),
                           SCMP_SYS(fchownat), SCMP_SYS(lchown)})
        rule(call);
    // New threads only: a clone without CLONE_THREAD would be a process.
    const scmp_arg_cmp process = SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0);
    rule(SCMP_SYS(clone), 1, &process);
    // clone3's flags sit in memory the filter cannot read: the C library
    // falls back to clone when it is missing.
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0;
    // Files are opened to be read.
    for (const int mode : {O_WRONLY, O_RDWR, O_CREAT, O_TRUNC}) {
        const scmp_arg_cmp open = SCMP_A1(SCMP_CMP_MASKED_EQ, unsigned(mode), unsigned(mode));
        const scmp_arg_cmp openat = SCMP_A2(SCMP_CMP_MASKED_EQ, unsigned(mode), unsigned(mode));
        rule(SCMP_SYS(open), 1, &open);
        rule(SCMP_SYS(openat), 1, &openat);
    }
    rule(SCMP_SYS(creat));
    ok = ok && seccomp_load(filter) == 0;
    seccomp_release(filter);
    return ok;
}

bool WriteAll(const QByteArray& bytes) {
    const char* data = bytes.constData();
    size_t size = static_cast<size_t>(bytes.size());
    while (size > 0) {
        const ssize_t n = write(STDOUT_FILENO, data, size);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

QImage Decode(vormand::DecodeMode mode, const QString& file, QSize box) {
    switch (mode) {
    case vormand::DecodeMode::Picture: return vormand::decode::DecodePicture(file, box);
    case vormand::DecodeMode::RawThumbnail: {
        QImage image = vormand::decode::LoadRawThumbnail(file);
        const QSize shown = box.isEmpty() || image.isNull() ? image.size() : vormand::PreviewSizeOf(image.size(), box);
        if (shown != image.size()) image = image.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return image;
    }
    case vormand::DecodeMode::VideoFrame: return vormand::decode::GetVideoFrame(file, 5, box);
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    LimitResources();
    QCoreApplication app(argc, argv);
    // Without its filter the decoder does not run: a refusal of the kernel
    // would otherwise leave it with every right of the user.
    if (!RestrictSystemCalls()) return 3;
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 2 && args.at(1) == u"--serve") {
        vormand::DecodeRequest request;
        while (vormand::ReadDecodeRequest(STDIN_FILENO, request))
            if (!WriteAll(vormand::EncodeDecodedImage(Decode(request.mode, request.file, request.box)))) return 1;
        return 0;
    }
    if (args.size() != 3 && args.size() != 5) return 2;
    const QString mode = args.at(1);
    const QSize box = args.size() == 5 ? QSize(args.at(3).toInt(), args.at(4).toInt()) : QSize();
    QImage image;
    if (mode == u"picture")
        image = Decode(vormand::DecodeMode::Picture, args.at(2), box);
    else if (mode == u"raw")
        image = Decode(vormand::DecodeMode::RawThumbnail, args.at(2), box);
    else if (mode == u"video")
        image = Decode(vormand::DecodeMode::VideoFrame, args.at(2), box);
    else
        return 2;
    if (image.isNull()) return 1;
    return WriteAll(vormand::EncodeDecodedImage(image)) ? 0 : 1;
}
