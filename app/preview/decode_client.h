// The preview's side of the decoder process: starts vormand-decode for one
// file, waits for it with a time-out (killing it when it hangs) and reads
// the picture it hands back. A crash, hang or garbage answer of the decoder
// gives no picture, never a fault in the program.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace vormand {

enum class DecodeMode { Picture, RawThumbnail, VideoFrame };

struct DecodeOutcome {
    QImage image;         // null: no picture
    bool failed = false;  // the decoder crashed, hung or could not start
};

// How long a decoder may take before it is killed.
inline constexpr int kDecodeTimeoutMs = 15000;

// box: pictures larger than it are shrunk to it (Picture mode only).
DecodeOutcome DecodeInHelper(DecodeMode mode, const QString& file, QSize box = QSize(),
                             int timeoutMs = kDecodeTimeoutMs);

// The helper executable: $VORMAND_DECODE, else vormand-decode beside the
// program, else the one of the build tree.
QString DecoderProgram();

// The wire form of a decoded picture, and back (null for anything malformed).
QByteArray EncodeDecodedImage(const QImage& image);
QImage DecodeDecodedImage(const QByteArray& bytes);

}  // namespace vormand
