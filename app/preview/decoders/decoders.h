// SPDX-License-Identifier: GPL-3.0-or-later
// The decoders behind the preview: pictures, the thumbnails embedded in
// camera RAW files and one frame of a video. They run in the helper process
// vormand-decode (see decode_client.h), so a decoder fault on a damaged file
// ends that process only.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>

namespace vormand::decode {

// A picture file decoded with its EXIF orientation applied; shrunk to fit
// box keeping the aspect ratio when it is larger (an empty box: full size).
// Null when it cannot be decoded.
QImage DecodePicture(const QString& path, QSize box = QSize());

// The thumbnail LibRaw finds in a camera RAW file: a JPEG thumbnail decoded,
// an RGB bitmap thumbnail made opaque; anything else gives a null image.
QImage LoadRawThumbnail(const QString& path);

// One frame near the start of the first video stream, corrected for a
// non-square pixel aspect ratio and shrunk to fit box when larger (an empty
// box: full size). targetMicroseconds: how far in to look (the preview asks
// for 5). Null when no frame could be decoded.
QImage GetVideoFrame(const QString& path, int64_t targetMicroseconds = 5, QSize box = QSize());

}  // namespace vormand::decode
