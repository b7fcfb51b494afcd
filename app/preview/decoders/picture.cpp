// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/preview/decoders/decoders.h"

#include "core/wizard/preview_rules.h"

#include <QImageReader>

namespace vormand::decode {

QImage DecodePicture(const QString& path, QSize box) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (stored.isValid() && !box.isEmpty()) {
        // Large pictures are decoded straight at the shown size (JPEG
        // scales in the DCT), which keeps a 24-megapixel photo quick.
        const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
        const QSize oriented = turned ? stored.transposed() : stored;
        const QSize shown = PreviewSizeOf(oriented, box);
        if (shown != oriented) reader.setScaledSize(turned ? shown.transposed() : shown);
    }
    QImage image = reader.read();
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return {};
    if (!box.isEmpty()) {
        const QSize shown = PreviewSizeOf(image.size(), box);
        if (shown != image.size())
            image = image.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

}  // namespace vormand::decode
