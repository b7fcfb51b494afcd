#include "app/preview/decode_client.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QtEndian>

#include <unistd.h>

namespace vormand {

using namespace Qt::StringLiterals;

namespace {

// Out of line on purpose: inlined after a size test, GCC's bounds check
// still sees Qt's one-byte shared empty array and rejects the read.
[[gnu::noinline]] quint32 WordAt(const char* header, int offset) {
    return qFromLittleEndian<quint32>(header + offset);
}

constexpr char kMagic[4] = {'V', 'D', 'E', 'C'};
constexpr char kRequestMagic[4] = {'V', 'R', 'E', 'Q'};
constexpr int kHeaderSize = 12;
constexpr int kRequestHeaderSize = 20;
constexpr quint32 kMaxSide = 16384;
constexpr quint32 kMaxPathBytes = 65536;

void AppendU32(QByteArray& out, quint32 value) {
    char number[4];
    qToLittleEndian<quint32>(value, number);
    out.append(number, 4);
}

bool ReadExactly(int fd, char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The running decoder, owned by the application object so that it ends
// with the program (its input closes and it exits).
class DecoderProcess : public QObject {
public:
    explicit DecoderProcess(QObject* parent) : QObject(parent) {}
    ~DecoderProcess() override { Stop(); }

    void Start() {
        const QString program = DecoderProgram();
        if (process_ && (process_->state() == QProcess::NotRunning || program_ != program)) Stop();
        if (process_) return;
        program_ = program;
        process_ = new QProcess(this);
        process_->setProcessChannelMode(QProcess::SeparateChannels);
        process_->setStandardErrorFile(QProcess::nullDevice());
        process_->start(program_, {u"--serve"_s});
    }

    void Stop() {
        if (!process_) return;
        QProcess* process = process_;
        process_ = nullptr;
        process->closeWriteChannel();
        if (!process->waitForFinished(300)) {
            process->kill();
            process->waitForFinished(1000);
        }
        delete process;
    }

    DecodeOutcome Decode(DecodeMode mode, const QString& file, QSize box, int timeoutMs) {
        DecodeOutcome outcome;
        const QDeadlineTimer deadline(timeoutMs);
        Start();
        if (process_->state() != QProcess::Running && !process_->waitForStarted(int(deadline.remainingTime()))) {
            Stop();
            outcome.failed = true;
            return outcome;
        }
        process_->readAll();  // nothing is pending from an earlier answer
        const QByteArray request = EncodeDecodeRequest(mode, file, box);
        if (process_->write(request) != request.size()) {
            Stop();
            outcome.failed = true;
            return outcome;
        }
        QByteArray answer;
        qint64 wanted = kHeaderSize;
        while (answer.size() < wanted) {
            if (process_->bytesAvailable() == 0 &&
                !process_->waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) {
                // Ended (a crash) or hung past the deadline: either way a fresh decoder next time.
                Stop();
                outcome.failed = true;
                return outcome;
            }
            answer += process_->read(wanted - answer.size());
            if (answer.size() == kHeaderSize && wanted == kHeaderSize) {
                if (!answer.startsWith(QByteArrayView(kMagic, 4))) break;
                const quint32 w = WordAt(answer.constData(), 4);
                const quint32 h = WordAt(answer.constData(), 8);
                if (w == 0 && h == 0) return outcome;  // no picture in this file
                if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide) break;
                wanted = kHeaderSize + qint64(w) * h * 4;
                answer.reserve(wanted);
            }
        }
        outcome.image = DecodeDecodedImage(answer);
        if (outcome.image.isNull()) {
            Stop();
            outcome.failed = true;
        }
        return outcome;
    }

    qint64 ProcessId() const { return process_ ? process_->processId() : 0; }

private:
    QPointer<QProcess> process_;
    QString program_;
};

DecoderProcess* Decoder() {
    static QPointer<DecoderProcess> decoder;
    if (!decoder && QCoreApplication::instance()) decoder = new DecoderProcess(QCoreApplication::instance());
    return decoder;
}

}  // namespace

QByteArray EncodeDecodedImage(const QImage& image) {
    QByteArray out;
    out.append(kMagic, 4);
    if (image.isNull()) {
        AppendU32(out, 0);
        AppendU32(out, 0);
        return out;
    }
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    const int rowBytes = argb.width() * 4;
    out.reserve(kHeaderSize + qsizetype(rowBytes) * argb.height());
    AppendU32(out, static_cast<quint32>(argb.width()));
    AppendU32(out, static_cast<quint32>(argb.height()));
    for (int y = 0; y < argb.height(); ++y) out.append(reinterpret_cast<const char*>(argb.constScanLine(y)), rowBytes);
    return out;
}

QImage DecodeDecodedImage(const QByteArray& bytes) {
    if (bytes.size() < kHeaderSize || !bytes.startsWith(QByteArrayView(kMagic, 4))) return {};
    const quint32 w = WordAt(bytes.constData(), 4);
    const quint32 h = WordAt(bytes.constData(), 8);
    if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide) return {};
    const qint64 rowBytes = qint64(w) * 4;
    if (bytes.size() - kHeaderSize != rowBytes * h) return {};
    QImage image(int(w), int(h), QImage::Format_ARGB32);
    if (image.isNull()) return {};
    const char* p = bytes.constData() + kHeaderSize;
    for (quint32 y = 0; y < h; ++y, p += rowBytes) memcpy(image.scanLine(int(y)), p, size_t(rowBytes));
    return image;
}

QByteArray EncodeDecodeRequest(DecodeMode mode, const QString& file, QSize box) {
    const QByteArray path = QFile::encodeName(file);
    QByteArray out;
    out.append(kRequestMagic, 4);
    AppendU32(out, static_cast<quint32>(mode));
    AppendU32(out, static_cast<quint32>(std::max(0, box.width())));
    AppendU32(out, static_cast<quint32>(std::max(0, box.height())));
    AppendU32(out, static_cast<quint32>(path.size()));
    out += path;
    return out;
}

bool ReadDecodeRequest(int fd, DecodeRequest& request) {
    char header[kRequestHeaderSize];
    if (!ReadExactly(fd, header, sizeof header) || memcmp(header, kRequestMagic, 4) != 0) return false;
    const quint32 mode = qFromLittleEndian<quint32>(header + 4);
    const quint32 w = qFromLittleEndian<quint32>(header + 8);
    const quint32 h = qFromLittleEndian<quint32>(header + 12);
    const quint32 length = qFromLittleEndian<quint32>(header + 16);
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

void PrepareDecoder() {
    if (DecoderProcess* decoder = Decoder()) decoder->Start();
}

qint64 DecoderProcessId() {
    DecoderProcess* decoder = Decoder();
    return decoder ? decoder->ProcessId() : 0;
}

DecodeOutcome DecodeInHelper(DecodeMode mode, const QString& file, QSize box, int timeoutMs) {
    DecoderProcess* decoder = Decoder();
    if (!decoder) return DecodeOutcome{QImage(), true};
    return decoder->Decode(mode, file, box, timeoutMs);
}

}  // namespace vormand
