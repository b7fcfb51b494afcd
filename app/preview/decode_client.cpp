// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/preview/decode_client.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// The process environment, passed unchanged to posix_spawn so that the decoder sees the same
// variables as the program.
extern char** environ;

namespace vormand {

using namespace Qt::StringLiterals;

namespace {

// Out of line on purpose: inlined after a size test, GCC's bounds check
// still sees Qt's one-byte shared empty array and rejects the read.
[[gnu::noinline]] quint32 WordAt(const char* header, int offset) {
    // Reads four bytes at offset as a little-endian unsigned number; callers read only offsets 4
    // and 8 of a buffer of at least kHeaderSize bytes.
    return qFromLittleEndian<quint32>(header + offset);
}

// The first four bytes of every answer; an answer without them makes Decode stop the decoder.
constexpr char kMagic[4] = {'V', 'D', 'E', 'C'};
constexpr char kRequestMagic[4] = {'V', 'R', 'E', 'Q'};
// Answer header: magic, width and height, four bytes each.
constexpr int kHeaderSize = 12;
// Request header: magic, mode, box width, box height and path length, four bytes each; the path
// bytes follow.
constexpr int kRequestHeaderSize = 20;
// Bounds each side on both ends, so the largest accepted answer is 16384 × 16384 × 4 =
// 1,073,741,824 pixel bytes plus the header.
constexpr quint32 kMaxSide = 16384;
constexpr quint32 kMaxPathBytes = 65536;

// Writes value as four little-endian bytes; 640 (0x280) becomes 80 02 00 00.
void AppendU32(QByteArray& out, quint32 value) {
    char number[4];
    qToLittleEndian<quint32>(value, number);
    out.append(number, 4);
}

// Loops over short reads until size bytes have arrived; false when the input ends (read returns 0)
// or read fails, leaving data partly filled.
bool ReadExactly(int fd, char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The running decoder. Plain POSIX rather than QProcess, so that any thread
// may ask (the preview decodes on a worker) and another may abort the
// decode under way. One request at a time.
class DecoderProcess {
public:
    // Takes mutex_ so that a decode running on another thread finishes before the decoder is
    // stopped.
    ~DecoderProcess() {
        std::lock_guard<std::mutex> lock(mutex_);
        Stop();
    }

    // Only spawns the process: Start returns once posix_spawn succeeds, without waiting for the
    // decoder to answer.
    void Prepare() {
        std::lock_guard<std::mutex> lock(mutex_);
        Start();
    }

    // Every early return leaves failed set; only an answer of width and height 0, or a picture
    // that decodes, clears it.
    DecodeOutcome Decode(DecodeMode mode, const QString& file, QSize box, int timeoutMs) {
        std::lock_guard<std::mutex> lock(mutex_);
        DecodeOutcome outcome;
        outcome.failed = true;
        // The deadline starts before Start and the send, but only the two receives wait on it.
        const QDeadlineTimer deadline(timeoutMs);
        if (!Start()) return outcome;
        const QByteArray request = EncodeDecodeRequest(mode, file, box);
        // A send that fails means the decoder is gone or the socket is broken, so the next request
        // gets a new one.
        if (!SendAll(request.constData(), size_t(request.size()))) {
            Stop();
            return outcome;
        }
        char header[kHeaderSize];
        if (!ReceiveAll(header, kHeaderSize, deadline) || memcmp(header, kMagic, 4) != 0) {
            // Ended (a crash or an abort), hung past the deadline or talking
            // nonsense: a fresh decoder next time.
            Stop();
            return outcome;
        }
        const quint32 w = WordAt(header, 4);
        const quint32 h = WordAt(header, 8);
        if (w == 0 && h == 0) {  // no picture in this file
            outcome.failed = false;
            return outcome;
        }
        // The preview shows at most its box: a decoder answering more (a
        // hostile file that took it over) is not believed.
        const bool tooLarge = w > kMaxSide || h > kMaxSide ||
                              (!box.isEmpty() && (w > quint32(box.width()) || h > quint32(box.height())));
        // A picture larger than the box is refused: with a box of 800 × 600, an answer of 1024 ×
        // 768 stops the decoder and gives no picture.
        if (w == 0 || h == 0 || tooLarge) {
            Stop();
            return outcome;
        }
        // Sized in qsizetype so w × h × 4 does not overflow int: 800 × 600 gives 12 + 1,920,000 =
        // 1,920,012 bytes.
        QByteArray answer(kHeaderSize + qsizetype(w) * h * 4, Qt::Uninitialized);
        memcpy(answer.data(), header, kHeaderSize);
        // The pixels must arrive within what is left of the same deadline as the header.
        if (!ReceiveAll(answer.data() + kHeaderSize, size_t(answer.size() - kHeaderSize), deadline)) {
            Stop();
            return outcome;
        }
        // Checks the magic, both sides and that the byte count matches w × h × 4 exactly before
        // building the image.
        outcome.image = DecodeDecodedImage(answer);
        outcome.failed = outcome.image.isNull();
        if (outcome.failed) Stop();
        return outcome;
    }

    // Kills a decode under way from another thread; its caller gets no
    // picture and the next request starts a fresh decoder.
    void Abort() {
        // pidMutex_ and not mutex_, which the running Decode holds; after the kill, the pending
        // recv in Decode sees end of input and Decode stops the decoder.
        std::lock_guard<std::mutex> lock(pidMutex_);
        if (pid_ > 0) ::kill(pid_, SIGKILL);
    }

    // 0 when no decoder is running or the last one was reaped.
    qint64 ProcessId() {
        std::lock_guard<std::mutex> lock(pidMutex_);
        return pid_;
    }

private:
    // Runs with mutex_ held; a running decoder is kept unless DecoderProgram now names another
    // program or the process has ended.
    bool Start() {
        const QString program = DecoderProgram();
        if (fd_ >= 0 && (program_ != program || Exited())) Stop();
        if (fd_ >= 0) return true;
        int pair[2];
        // SOCK_CLOEXEC keeps both ends out of the decoder; only the copies made by dup2 below,
        // which do not carry the flag, survive the exec.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
        const QByteArray path = QFile::encodeName(program);
        char serve[] = "--serve";
        char* argv[] = {const_cast<char*>(path.constData()), serve, nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // One socket end serves as both standard input and standard output, so requests and
        // answers share a single connection.
        posix_spawn_file_actions_adddup2(&actions, pair[1], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, pair[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int spawned = ::posix_spawn(&pid, path.constData(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pair[1]);
        // posix_spawn reports failure as a nonzero return, and pid is then not set.
        if (spawned != 0) {
            ::close(pair[0]);
            return false;
        }
        // The parent keeps pair[0]; pair[1] is already closed here, so once the decoder exits,
        // reads on fd_ return end of input.
        fd_ = pair[0];
        program_ = program;
        // pid_ is set under pidMutex_ so that Abort and ProcessId never see it half-updated.
        std::lock_guard<std::mutex> lock(pidMutex_);
        pid_ = pid;
        return true;
    }

    // The decoder died since the last answer (killed by an abort).
    bool Exited() {
        // waitpid with WNOHANG returns pid_ when the child has ended, reaping it, and 0 while it
        // runs; an error (-1) counts as still running.
        std::lock_guard<std::mutex> lock(pidMutex_);
        if (pid_ <= 0) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
        pid_ = 0;
        return true;
    }

    // Waits up to 30 × 10 ms = 300 ms for the decoder to quit on its own, then kills it and waits
    // without a limit.
    void Stop() {
        if (fd_ >= 0) ::close(fd_);  // the decoder ends on end of input
        fd_ = -1;
        // Reaped under the lock, so that Abort never signals a recycled id.
        std::lock_guard<std::mutex> lock(pidMutex_);
        if (pid_ <= 0) return;
        int status = 0;
        for (int i = 0; i < 30; ++i) {
            // Any nonzero return, an error included, counts as the process being gone.
            if (::waitpid(pid_, &status, WNOHANG) != 0) {
                pid_ = 0;
                return;
            }
            ::usleep(10000);
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
    }

    bool SendAll(const char* data, size_t size) {
        while (size > 0) {
            // MSG_NOSIGNAL: writing to a dead decoder fails with EPIPE instead of raising SIGPIPE
            // in the program.
            const ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            data += n;
            size -= size_t(n);
        }
        return true;
    }

    bool ReceiveAll(char* data, size_t size, const QDeadlineTimer& deadline) {
        while (size > 0) {
            pollfd wait{fd_, POLLIN, 0};
            // Waits for the time left, clamped to 0 … 2^30 ms to fit poll's int; once the deadline
            // has passed, poll returns 0 at once.
            const int ready = ::poll(&wait, 1, int(std::clamp<qint64>(deadline.remainingTime(), 0, 1 << 30)));
            if (ready < 0 && errno == EINTR) continue;
            // 0 means the deadline ran out before any data came.
            if (ready <= 0) return false;
            const ssize_t n = ::recv(fd_, data, size, 0);
            if (n < 0 && errno == EINTR) continue;
            // 0 means the decoder closed its end: it crashed, was aborted or quit.
            if (n <= 0) return false;
            data += n;
            size -= size_t(n);
        }
        return true;
    }

    // Held for the whole Decode, waiting included, so a second caller blocks until the first
    // answer is in or given up.
    std::mutex mutex_;     // one request at a time
    std::mutex pidMutex_;  // pid_ against Abort from another thread
    // The parent's end of the socket; -1 when no decoder runs.
    int fd_ = -1;
    pid_t pid_ = 0;
    // The path the running decoder was started from, compared in Start.
    QString program_;
};

// Built on first use; at program exit its destructor stops the child.
DecoderProcess& Decoder() {
    static DecoderProcess decoder;
    return decoder;
}

}  // namespace

// A 2 × 1 image becomes 4 + 4 + 4 + 2 × 4 = 20 bytes; a null image becomes the 12-byte header with
// both sides 0.
QByteArray EncodeDecodedImage(const QImage& image) {
    QByteArray out;
    out.append(kMagic, 4);
    if (image.isNull()) {
        AppendU32(out, 0);
        AppendU32(out, 0);
        return out;
    }
    // Both ends use Format_ARGB32, so rows are sent as they lie in memory, exactly width × 4 bytes
    // each.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    const int rowBytes = argb.width() * 4;
    out.reserve(kHeaderSize + qsizetype(rowBytes) * argb.height());
    AppendU32(out, static_cast<quint32>(argb.width()));
    AppendU32(out, static_cast<quint32>(argb.height()));
    for (int y = 0; y < argb.height(); ++y) out.append(reinterpret_cast<const char*>(argb.constScanLine(y)), rowBytes);
    return out;
}

// Lengths must match exactly: a 1 × 1 picture needs 16 bytes, and 15 or 17 give a null image.
QImage DecodeDecodedImage(const QByteArray& bytes) {
    if (bytes.size() < kHeaderSize || !bytes.startsWith(QByteArrayView(kMagic, 4))) return {};
    const quint32 w = WordAt(bytes.constData(), 4);
    const quint32 h = WordAt(bytes.constData(), 8);
    if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide) return {};
    const qint64 rowBytes = qint64(w) * 4;
    if (bytes.size() - kHeaderSize != rowBytes * h) return {};
    // Null when the allocation fails.
    QImage image(int(w), int(h), QImage::Format_ARGB32);
    if (image.isNull()) return {};
    const char* p = bytes.constData() + kHeaderSize;
    for (quint32 y = 0; y < h; ++y, p += rowBytes) memcpy(image.scanLine(int(y)), p, size_t(rowBytes));
    return image;
}

// An invalid box (QSize() is -1 × -1) is sent as 0 × 0, which the reader gets back as an empty
// box.
QByteArray EncodeDecodeRequest(DecodeMode mode, const QString& file, QSize box) {
    const QByteArray path = QFile::encodeName(file);
    QByteArray out;
    out.append(kRequestMagic, 4);
    AppendU32(out, static_cast<quint32>(mode));
    AppendU32(out, static_cast<quint32>(std::max(0, box.width())));
    AppendU32(out, static_cast<quint32>(std::max(0, box.height())));
    // The length counts bytes of the local 8-bit file-name encoding, not characters.
    AppendU32(out, static_cast<quint32>(path.size()));
    out += path;
    return out;
}

// request is written only after the whole request has been read and checked, so a false return
// leaves it unchanged.
bool ReadDecodeRequest(int fd, DecodeRequest& request) {
    char header[kRequestHeaderSize];
    if (!ReadExactly(fd, header, sizeof header) || memcmp(header, kRequestMagic, 4) != 0) return false;
    const quint32 mode = qFromLittleEndian<quint32>(header + 4);
    const quint32 w = qFromLittleEndian<quint32>(header + 8);
    const quint32 h = qFromLittleEndian<quint32>(header + 12);
    const quint32 length = qFromLittleEndian<quint32>(header + 16);
    // A mode above VideoFrame, the enum's last value, is refused, as is an empty path or one over
    // kMaxPathBytes.
    if (mode > static_cast<quint32>(DecodeMode::VideoFrame) || w > kMaxSide || h > kMaxSide || length == 0 ||
        length > kMaxPathBytes)
        return false;
    QByteArray path(qsizetype(length), Qt::Uninitialized);
    if (!ReadExactly(fd, path.data(), length)) return false;
    request.mode = static_cast<DecodeMode>(mode);
    request.box = QSize(int(w), int(h));
    request.file = QFile::decodeName(path);
    return true;
}

// The final return names the program beside the executable even when it is not executable; Start
// then fails to spawn it and Decode reports failure.
QString DecoderProgram() {
    const QString fromEnvironment = qEnvironmentVariable("VORMAND_DECODE");
    if (!fromEnvironment.isEmpty()) return fromEnvironment;
    const QString beside = QCoreApplication::applicationDirPath() + u"/vormand-decode"_s;
    if (QFileInfo(beside).isExecutable()) return beside;
#ifdef VORMAND_DECODE_BUILD_PATH
    if (QFileInfo(QStringLiteral(VORMAND_DECODE_BUILD_PATH)).isExecutable()) return QStringLiteral(VORMAND_DECODE_BUILD_PATH);
#endif
    return beside;
}

void PrepareDecoder() { Decoder().Prepare(); }

void AbortDecode() { Decoder().Abort(); }

qint64 DecoderProcessId() { return Decoder().ProcessId(); }

// Every entry point goes through the one Decoder(), so requests from several threads queue on its
// mutex_.
DecodeOutcome DecodeInHelper(DecodeMode mode, const QString& file, QSize box, int timeoutMs) {
    return Decoder().Decode(mode, file, box, timeoutMs);
}

}  // namespace vormand
