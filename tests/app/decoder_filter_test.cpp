// SPDX-License-Identifier: GPL-3.0-or-later
// The decoder process's system-call filter, applied in a child of the test:
// what a decoder taken over by a hostile file would try next is refused,
// while what decoding needs (reading a file, threads, memory) still works.
#include "app/preview/decoders/system_call_filter.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <thread>

#include <fcntl.h>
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
};

bool Refused(long result) { return result == -1 && errno == EPERM; }

int RunFiltered(const QByteArray& readable, const QByteArray& created) {
    int faults = 0;
    if (!vormand::decode::RestrictSystemCalls()) return kFilterLoaded;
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
    return faults;
}

}  // namespace

class DecoderFilterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void whatADecoderDoesNotNeedIsRefused() {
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
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // The answer goes where the decoder's does: standard output.
            if (::dup2(answer[1], STDOUT_FILENO) < 0) ::_exit(1);
            const int faults = RunFiltered(QFile::encodeName(readable), QFile::encodeName(created));
            ::_exit(::write(STDOUT_FILENO, &faults, sizeof faults) == sizeof faults ? 0 : 1);
        }
        ::close(answer[1]);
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
};

QTEST_GUILESS_MAIN(DecoderFilterTest)
#include "decoder_filter_test.moc"
