// SPDX-License-Identifier: GPL-3.0-or-later
// The preview's side of the decoder process. vormand-decode runs as a
// server beside the program (started once, so a warm preview does not pay
// for a process start): each request names a file, the answer is the
// picture. A decoder that crashes, hangs (killed after a time-out) or
// answers garbage gives no picture, never a fault in the program; the next
// request starts a fresh decoder.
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

// box: pictures and frames larger than it are shrunk to it (not RAW
// thumbnails, which come at their own size).
DecodeOutcome DecodeInHelper(DecodeMode mode, const QString& file, QSize box = QSize(),
                             int timeoutMs = kDecodeTimeoutMs);

// Any thread may ask, one request at a time.
// Starts the decoder ahead of the first request, without waiting for it.
void PrepareDecoder();
// Kills the decode under way (from another thread): its caller gets no
// picture, and the next request starts a fresh decoder.
void AbortDecode();
// The running decoder's process id (0: none), for benchmarks.
qint64 DecoderProcessId();

// The request the server reads; false when the input ended or is malformed.
QByteArray EncodeDecodeRequest(DecodeMode mode, const QString& file, QSize box);
struct DecodeRequest {
    DecodeMode mode = DecodeMode::Picture;
    QString file;
    QSize box;
};
// Reads one request from a blocking file descriptor.
bool ReadDecodeRequest(int fd, DecodeRequest& request);

// The helper executable: $VORMAND_DECODE, else vormand-decode beside the
// program, else the one of the build tree.
QString DecoderProgram();

// The wire form of a decoded picture ("VDEC", width, height, ARGB rows; a
// null image is sent as width and height 0), and back (null for anything
// malformed).
QByteArray EncodeDecodedImage(const QImage& image);
QImage DecodeDecodedImage(const QByteArray& bytes);

}  // namespace vormand
