// SPDX-License-Identifier: GPL-3.0-or-later
// The decoder process's system-call filter, applied in a child of the test:
// what a decoder taken over by a hostile file would try next is refused,
// while what decoding needs (reading a file, threads, memory) still works.
// And the real decoder, started as the window starts it, keeps none of the
// descriptors the window leaves open.
#include "app/preview/decode_client.h"
#include "app/preview/decoders/system_call_filter.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Each step's outcome in the child: its bit is set when it did not go as it
// should.
enum Step : int {
    kFilterLoaded = 1 << 0,
    kReadAllowed = 1 << 1,
    kThreadAllowed = 1 << 2,
    kNetworkRefused = 1 << 3,
    kLocalSocketRefused = 1 << 4,
    kWriteOpenRefused = 1 << 5,
    kProgramRefused = 1 << 6,
    kProcessRefused = 1 << 7,
    kCodeMappingRefused = 1 << 8,
    kUnlinkRefused = 1 << 9,
    kInheritedClosed = 1 << 10,
    kDuplicateRefused = 1 << 11,
    kDescriptorFlagsAllowed = 1 << 12,
};

// Where the window once left a writable pipe open for the decoder.
constexpr int kLeakedFd = 251;

bool Refused(long result) { return result == -1 && errno == EPERM; }

// The descriptors /proc lists for a process, with what each refers to
// ("/dev/null", "pipe:[4711]").
QMap<int, QString> DescriptorsOf(const QString& process) {
    QMap<int, QString> open;
    const QDir folder(u"/proc/%1/fd"_s.arg(process));
    for (const QString& name : folder.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[4096];
        const ssize_t n = ::readlink(QFile::encodeName(folder.filePath(name)).constData(), target, sizeof target);
        if (n > 0) open.insert(name.toInt(), QFile::decodeName(QByteArray(target, n)));
    }
    return open;
}

// As the decoder starts: inherited descriptors closed, then the filter.
int RunFiltered(const QByteArray& readable, const QByteArray& created) {
    int faults = 0;
    vormand::decode::CloseInheritedDescriptors();
    if (::fcntl(kLeakedFd, F_GETFD) != -1 || errno != EBADF) faults |= kInheritedClosed;
    if (!vormand::decode::RestrictSystemCalls()) return faults | kFilterLoaded;
    char byte = 0;
    const int in = ::open(readable.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0 || ::read(in, &byte, 1) != 1 || byte != 'x') faults |= kReadAllowed;
    bool ran = false;
    try {
        std::thread worker([&] { ran = true; });
        worker.join();
    } catch (...) {
    }
    if (!ran) faults |= kThreadAllowed;
    if (!Refused(::socket(AF_INET, SOCK_STREAM, 0))) faults |= kNetworkRefused;
    if (!Refused(::socket(AF_UNIX, SOCK_STREAM, 0))) faults |= kLocalSocketRefused;
    if (!Refused(::open(created.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)) ||
        !Refused(::open(readable.constData(), O_RDWR | O_CLOEXEC)) ||
        !Refused(::open(readable.constData(), O_RDONLY | O_TRUNC | O_CLOEXEC)))
        faults |= kWriteOpenRefused;
    char* const argv[] = {const_cast<char*>("true"), nullptr};
    if (!Refused(::execv("/bin/true", argv))) faults |= kProgramRefused;
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    if (!Refused(child)) faults |= kProcessRefused;
    void* code = ::mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (code != MAP_FAILED || errno != EPERM) faults |= kCodeMappingRefused;
    if (!Refused(::unlink(readable.constData()))) faults |= kUnlinkRefused;
    // A taken-over decoder must not put a descriptor at standard output's
    // number (closed first) to write where the filter lets it.
    if (!Refused(::fcntl(in, F_DUPFD, 0)) || !Refused(::fcntl(in, F_DUPFD_CLOEXEC, 0)) || !Refused(::dup(in)) ||
        !Refused(::dup2(in, 100)) || !Refused(::dup3(in, 100, O_CLOEXEC)))
        faults |= kDuplicateRefused;
    const int flags = ::fcntl(in, F_GETFL);
    if (::fcntl(in, F_GETFD) != FD_CLOEXEC || ::fcntl(in, F_SETFD, 0) != 0 || flags < 0 ||
        ::fcntl(in, F_SETFL, flags | O_NONBLOCK) != 0)
        faults |= kDescriptorFlagsAllowed;
    return faults;
}

// Kernels before 5.9 answer close_range with ENOSYS: played by a filter.
bool WithoutCloseRange() {
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    const bool ok = filter && seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(close_range), 0) == 0 &&
                    seccomp_load(filter) == 0;
    seccomp_release(filter);
    return ok;
}

}  // namespace

class DecoderFilterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void whatADecoderDoesNotNeedIsRefused_data() {
        QTest::addColumn<bool>("closeRange");
        QTest::newRow("close_range") << true;
        QTest::newRow("older kernel: /proc") << false;
    }

    void whatADecoderDoesNotNeedIsRefused() {
        QFETCH(bool, closeRange);
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("the sanitizers' runtime makes calls of its own that the filter refuses; the plain build runs this");
#endif
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString readable = dir.filePath(u"picture.jpg"_s);
        const QString created = dir.filePath(u"dropped.sh"_s);
        QFile file(readable);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        int answer[2];
        QCOMPARE(::pipe(answer), 0);
        // A writable end left open, as a library of the window might.
        QCOMPARE(::dup2(answer[1], kLeakedFd), kLeakedFd);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // The answer goes where the decoder's does: standard output.
            if (::dup2(answer[1], STDOUT_FILENO) < 0) ::_exit(1);
            if (!closeRange && !WithoutCloseRange()) ::_exit(1);
            const int faults = RunFiltered(QFile::encodeName(readable), QFile::encodeName(created));
            ::_exit(::write(STDOUT_FILENO, &faults, sizeof faults) == sizeof faults ? 0 : 1);
        }
        ::close(answer[1]);
        ::close(kLeakedFd);
        int faults = -1;
        const bool heard = ::read(answer[0], &faults, sizeof faults) == sizeof faults;
        ::close(answer[0]);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0 && heard, "the filtered child did not answer");
        QCOMPARE(faults, 0);
        QVERIFY(QFile::exists(readable));
        QVERIFY(!QFile::exists(created));
    }

    void decoderKeepsNoInheritedDescriptor() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString picture = dir.filePath(u"photo.jpg"_s);
        QImage image(320, 200, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QVERIFY(image.save(picture, "JPG"));
        int leak[2];
        QCOMPARE(::pipe2(leak, O_CLOEXEC), 0);
        QCOMPARE(::dup2(leak[1], kLeakedFd), kLeakedFd);  // without close-on-exec
        ::close(leak[1]);
        const QString leaked = DescriptorsOf(u"self"_s).value(kLeakedFd);
        QVERIFY(leaked.startsWith(u"pipe:"_s));
        vormand::AbortDecode();  // a decoder started before the leak would prove nothing
        const vormand::DecodeOutcome outcome =
            vormand::DecodeInHelper(vormand::DecodeMode::Picture, picture, QSize(160, 100));
        QVERIFY(!outcome.failed);
        QCOMPARE(outcome.image.size(), QSize(160, 100));
        const qint64 decoder = vormand::DecoderProcessId();
        QVERIFY(decoder > 0);
        const QMap<int, QString> open = DescriptorsOf(QString::number(decoder));
        QVERIFY(!open.isEmpty());
        QVERIFY2(!open.contains(kLeakedFd) && !open.values().contains(leaked), qPrintable(open.value(kLeakedFd)));
        // Its pipe to the window is standard input and output, errors go to
        // /dev/null; what else it holds it opened itself.
        QVERIFY(open.value(STDIN_FILENO).startsWith(u"socket:"_s));
        QCOMPARE(open.value(STDOUT_FILENO), open.value(STDIN_FILENO));
        QCOMPARE(open.value(STDERR_FILENO), u"/dev/null"_s);
        for (auto it = open.begin(); it != open.end(); ++it)
            if (it.key() > STDERR_FILENO)
                QVERIFY2(!it.value().startsWith(u"pipe:"_s) && !it.value().startsWith(u"socket:"_s),
                         qPrintable(u"%1 -> %2"_s.arg(it.key()).arg(it.value())));
        // With the window's end closed the pipe has no writer left: the decoder
        // never had one.
        ::close(kLeakedFd);
        char byte = 0;
        QCOMPARE(::read(leak[0], &byte, 1), ssize_t(0));
        ::close(leak[0]);
    }
};

QTEST_GUILESS_MAIN(DecoderFilterTest)
#include "decoder_filter_test.moc"
