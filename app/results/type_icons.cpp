// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/results/type_icons.h"

#include "core/wizard/results_rules.h"

#include <QHash>
#include <QImageReader>

#include <algorithm>

// Q_INIT_RESOURCE cannot be used inside a namespace, so this wrapper sits at file scope and Render
// calls it before reading a resource.
static void InitialiseResultsResources() { Q_INIT_RESOURCE(results); }

namespace vormand::app {

namespace {

QPixmap Render(const QString& path, int size) {
    // The key is path plus size, for example "…type-03.svg@48", so each size renders once. A
    // failed read caches a light grey square, so it is not retried.
    static QHash<QString, QPixmap> cache;
    const QString key = path + QLatin1Char('@') + QString::number(size);
    auto found = cache.constFind(key);
    if (found != cache.constEnd()) return *found;
    InitialiseResultsResources();
    QImageReader reader(path);
    reader.setScaledSize(QSize(size, size));
    QPixmap pixmap = QPixmap::fromImage(reader.read());
    if (pixmap.isNull()) {
        pixmap = QPixmap(size, size);
        pixmap.fill(Qt::lightGray);
    }
    cache.insert(key, pixmap);
    return pixmap;
}

}  // namespace

QPixmap TypeIcon(int index, int size) {
    // Out-of-range indexes clamp to the first or last icon. arg pads to two digits, so 3 becomes
    // "type-03".
    index = std::clamp(index, 0, kTypeIconCount - 1);
    return Render(QStringLiteral(":/vormand/types/type-%1.svg").arg(index, 2, 10, QLatin1Char('0')), size);
}

QPixmap TypeIconFor(const QString& extension, int size) { return TypeIcon(IconIndexOf(extension), size); }

QPixmap MarkIcon(bool marked) {
    return Render(marked ? QStringLiteral(":/vormand/types/mark-on.svg") : QStringLiteral(":/vormand/types/mark-off.svg"),
                  24);
}

}  // namespace vormand::app
