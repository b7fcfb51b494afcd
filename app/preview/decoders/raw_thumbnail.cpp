// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/preview/decoders/decoders.h"

#include <libraw/libraw.h>

#include <memory>

namespace vormand::decode {

namespace {

// Deleter that makes libraw_close run on every return, the catch included.
struct RawCloser {
    void operator()(libraw_data_t* handle) const { libraw_close(handle); }
};

}  // namespace

QImage LoadRawThumbnail(const QString& path) {
    try {
        // Released by RawCloser when raw goes out of scope.
        std::unique_ptr<libraw_data_t, RawCloser> raw(libraw_init(0));
        if (!raw) return {};
        // A file LibRaw cannot open makes the unpack fail.
        libraw_open_file(raw.get(), path.toUtf8().constData());
        if (libraw_unpack_thumb(raw.get()) != 0) return {};
        const libraw_thumbnail_t& thumb = raw->thumbnail;
        // A thumbnail with no data or zero length gives a null image.
        if (!thumb.thumb || thumb.tlength == 0) return {};
        const auto* bytes = reinterpret_cast<const uchar*>(thumb.thumb);
        switch (thumb.tformat) {
        case LIBRAW_THUMBNAIL_JPEG: {
            QImage image;
            // loadFromData takes an int length, hence the cast of tlength.
            if (!image.loadFromData(bytes, static_cast<int>(thumb.tlength), "JPEG")) return {};
            return image.convertToFormat(QImage::Format_ARGB32);
        }
        case LIBRAW_THUMBNAIL_BITMAP: {
            const int w = thumb.twidth;
            const int h = thumb.theight;
            // Three bytes per pixel: 160 × 120 needs at least 57,600 bytes; extra bytes are
            // ignored.
            if (w <= 0 || h <= 0 || static_cast<qint64>(thumb.tlength) < qint64(w) * h * 3) return {};
            QImage image(w, h, QImage::Format_ARGB32);
            if (image.isNull()) return {};
            const uchar* p = bytes;
            for (int y = 0; y < h; ++y) {
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
                // Each pixel is read as R, G, B and given alpha 255.
                for (int x = 0; x < w; ++x, p += 3) line[x] = qRgba(p[0], p[1], p[2], 255);
            }
            return image;
        }
        default:
            return {};
        }
    } catch (...) {
        return {};
    }
}

}  // namespace vormand::decode
