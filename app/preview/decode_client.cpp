#include "app/preview/decode_client.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QtEndian>

namespace vormand {

using namespace Qt::StringLiterals;

namespace {

constexpr char kMagic[4] = {'V', 'D', 'E', 'C'};
constexpr int kHeaderSize = 12;
constexpr quint32 kMaxSide = 16384;

}  // namespace

QByteArray EncodeDecodedImage(const QImage& image) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    const int rowBytes = argb.width() * 4;
    QByteArray out;
    out.reserve(kHeaderSize + qsizetype(rowBytes) * argb.height());
    out.append(kMagic, 4);
    char number[4];
    qToLittleEndian<quint32>(static_cast<quint32>(argb.width()), number);
    out.append(number, 4);
    qToLittleEndian<quint32>(static_cast<quint32>(argb.height()), number);
    out.append(number, 4);
    for (int y = 0; y < argb.height(); ++y) out.append(reinterpret_cast<const char*>(argb.constScanLine(y)), rowBytes);
    return out;
}

QImage DecodeDecodedImage(const QByteArray& bytes) {
    if (bytes.size() < kHeaderSize || !bytes.startsWith(QByteArrayView(kMagic, 4))) return {};
    const quint32 w = qFromLittleEndian<quint32>(bytes.constData() + 4);
    const quint32 h = qFromLittleEndian<quint32>(bytes.constData() + 8);
    if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide) return {};
    const qint64 rowBytes = qint64(w) * 4;
    if (bytes.size() - kHeaderSize != rowBytes * h) return {};
    QImage image(int(w), int(h), QImage::Format_ARGB32);
    if (image.isNull()) return {};
    const char* p = bytes.constData() + kHeaderSize;
    for (quint32 y = 0; y < h; ++y, p += rowBytes) memcpy(image.scanLine(int(y)), p, size_t(rowBytes));
    return image;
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

DecodeOutcome DecodeInHelper(DecodeMode mode, const QString& file, QSize box, int timeoutMs) {
    DecodeOutcome outcome;
    QStringList args;
    switch (mode) {
    case DecodeMode::Picture: args << u"picture"_s; break;
    case DecodeMode::RawThumbnail: args << u"raw"_s; break;
    case DecodeMode::VideoFrame: args << u"video"_s; break;
    }
    args << file;
    if (mode == DecodeMode::Picture && !box.isEmpty()) args << QString::number(box.width()) << QString::number(box.height());
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(DecoderProgram(), args, QIODevice::ReadOnly);
    if (!process.waitForStarted(timeoutMs)) {
        outcome.failed = true;
        return outcome;
    }
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        outcome.failed = true;
        return outcome;
    }
    if (process.exitStatus() != QProcess::NormalExit) {
        outcome.failed = true;
        return outcome;
    }
    if (process.exitCode() == 0) outcome.image = DecodeDecodedImage(process.readAllStandardOutput());
    return outcome;
}

}  // namespace vormand
