// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/controls/skin.h"

#include "app/controls/image_button.h"

#include <QApplication>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QStyle>
#include <QWidget>

// Resources of a static library must be registered by hand.
static void InitialiseSkinResources() { Q_INIT_RESOURCE(vormand); }

namespace vormand {

namespace {

void EnsureResources() {
    // The function-local static is initialised once, thread-safely by the language, so the
    // resources are registered only once however many callers come first.
    static const bool done = [] {
        InitialiseSkinResources();
        return true;
    }();
    (void)done;
}

QPixmap Tinted(const QPixmap& glyph, const QColor& color) {
    QPixmap out = glyph;
    QPainter painter(&out);
    // SourceIn keeps the glyph's alpha and replaces its colour, so every covered pixel takes
    // `color` and transparent pixels stay transparent.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(out.rect(), color);
    return out;
}

// One look of a header button: an optional rounded background and the glyph centred on it.
QPixmap HeaderLook(QSize size, const QPixmap& glyph, const QColor& background, const QColor& glyphColor, qreal ratio) {
    // The pixmap holds size times ratio device pixels, while the painter draws in
    // device-independent units; at ratio 2 a 44×32 look has 88×64 pixels.
    QPixmap out(size * ratio);
    out.setDevicePixelRatio(ratio);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    // A transparent background, as in the normal and disabled looks, draws no rectangle at all.
    if (background.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(background);
        // The rectangle is inset by 2 on every side: for 44×32 it is 40×28 at (2,2), with corner
        // radius 5.
        painter.drawRoundedRect(QRectF(QPointF(2, 2), QSizeF(size) - QSizeF(4, 4)), 5, 5);
    }
    if (!glyph.isNull()) {
        // The device-independent size keeps the centring right at any ratio; a 16×16 glyph on
        // 44×32 lands at (14, 8).
        const QSizeF g = glyph.deviceIndependentSize();
        painter.drawPixmap(QPointF((size.width() - g.width()) / 2, (size.height() - g.height()) / 2),
                           Tinted(glyph, glyphColor));
    }
    return out;
}

}  // namespace

QString SkinStyleSheet() {
    EnsureResources();
    QFile file(QStringLiteral(":/vormand/skin.qss"));
    // When the resource cannot be opened, the result is an empty string, and applying it clears
    // the application's style sheet.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

void ApplySkin(QApplication& application) {
    application.setStyleSheet(SkinStyleSheet());
    application.setWindowIcon(ApplicationIcon());
}

void SetSkinSection(QWidget* widget, const QString& section) {
    if (widget == nullptr) return;
    widget->setProperty("skin", section);
    // Unpolish followed by polish makes the style sheet evaluate its selectors again for the new
    // "skin" value; setting the property alone does not restyle the widget.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

QIcon ApplicationIcon() {
    EnsureResources();
    QIcon icon;
    icon.addFile(QStringLiteral(":/vormand/vormand-256.png"), QSize(256, 256));
    icon.addFile(QStringLiteral(":/vormand/vormand.svg"));
    return icon;
}

QPixmap SkinPicture(const QString& name, QSize size, qreal devicePixelRatio) {
    EnsureResources();
    QImageReader reader(QStringLiteral(":/vormand/pictures/%1.svg").arg(name));
    // The scaled size is in device pixels; the ratio set on the result makes it draw at `size` in
    // device-independent pixels.
    reader.setScaledSize(size * devicePixelRatio);
    const QImage image = reader.read();
    if (image.isNull()) return {};
    QPixmap picture = QPixmap::fromImage(image);
    picture.setDevicePixelRatio(devicePixelRatio);
    return picture;
}

void SetupHeaderButton(TImageButton* button, HeaderButtonKind kind, QSize size) {
    const qreal ratio = button->devicePixelRatioF();
    const QSize glyphSize(16, 16);
    auto glyph = [&](const char* name) { return SkinPicture(QString::fromLatin1(name), glyphSize, ratio); };
    QPixmap released;
    QPixmap latched;
    switch (kind) {
    case HeaderButtonKind::Menu: released = glyph("header-menu"); break;
    case HeaderButtonKind::Minimize: released = glyph("header-minimize"); break;
    case HeaderButtonKind::Maximize:
        released = glyph("header-maximize");
        latched = glyph("header-restore");
        break;
    case HeaderButtonKind::Close: released = glyph("header-close"); break;
    }
    // Every kind except Maximize reuses the released glyph for the latched set, so all eight
    // pictures are filled.
    if (latched.isNull()) latched = released;

    const QColor ink(0x3c, 0x46, 0x50);
    const QColor dim(0xb0, 0xb8, 0xc2);
    const bool close = kind == HeaderButtonKind::Close;
    const QColor hover = close ? QColor(0xe0, 0x48, 0x48) : QColor(0xe6, 0xea, 0xf0);
    const QColor pressed = close ? QColor(0xc2, 0x36, 0x36) : QColor(0xd3, 0xd9, 0xe2);
    // Only the close button uses white on its pressed and hover backgrounds; every other button
    // keeps the normal ink colour.
    const QColor activeInk = close ? QColor(Qt::white) : ink;
    const QPixmap* sets[2] = {&released, &latched};
    for (int set = 0; set < 2; ++set) {
        // Each picture index adds a look to the set's base, which is Normal for the released set
        // and Normal2 for the latched set.
        const int base = set == 0 ? TImageButton::Normal : TImageButton::Normal2;
        const QPixmap& g = *sets[set];
        button->SetImage(TImageButton::Picture(base + TImageButton::Normal), HeaderLook(size, g, Qt::transparent, ink, ratio));
        button->SetImage(TImageButton::Picture(base + TImageButton::Pressed), HeaderLook(size, g, pressed, activeInk, ratio));
        button->SetImage(TImageButton::Picture(base + TImageButton::Move), HeaderLook(size, g, hover, activeInk, ratio));
        button->SetImage(TImageButton::Picture(base + TImageButton::Disabled), HeaderLook(size, g, Qt::transparent, dim, ratio));
    }
    button->resize(size);
    // The minimum size keeps layouts from shrinking the button below the size of its pictures.
    button->setMinimumSize(size);
}

}  // namespace vormand
