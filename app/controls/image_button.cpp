// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/controls/image_button.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace vormand {

namespace {

QSize LogicalSize(const QPixmap& picture) {
    if (picture.isNull()) return {0, 0};
    return picture.deviceIndependentSize().toSize();
}

}  // namespace

// The button starts at 32 x 32 and takes focus by both Tab and click. WA_Hover gives it hover
// events.
TImageButton::TImageButton(QWidget* parent) : QAbstractButton(parent) {
    resize(32, 32);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
}

void TImageButton::SetImage(Picture which, const QPixmap& picture) {
    // `which` indexes the array directly and must be below PictureCount.
    images_[which] = picture;
    update();
}

void TImageButton::SetDown(bool latched) {
    if (latched_ == latched) return;
    latched_ = latched;
    update();
}

void TImageButton::SetText(const QString& caption) {
    if (text() == caption) return;
    setText(caption);
    // The caption feeds the accessible name, so the name is refreshed with it.
    UpdateAccessibleName();
    update();
}

void TImageButton::SetHint(const QString& hint) {
    setToolTip(hint);
    UpdateAccessibleName();
}

// The caption wins, and the tool tip names the button only while the caption is empty.
void TImageButton::UpdateAccessibleName() { setAccessibleName(text().isEmpty() ? toolTip() : text()); }

void TImageButton::SetOffsetTextX(int x) {
    if (offsetTextX_ == x) return;
    offsetTextX_ = x;
    update();
}

void TImageButton::SetOffsetTextY(int y) {
    if (offsetTextY_ == y) return;
    offsetTextY_ = y;
    update();
}

void TImageButton::SetOffsetTextWithDown(bool on) {
    offsetTextWithDown_ = on;
    update();
}

void TImageButton::SetIconRigth(const QPixmap& picture) {
    iconRight_ = picture;
    update();
}

void TImageButton::SetOffsetIconRigth(int x, int y) {
    offsetIconX_ = x;
    offsetIconY_ = y;
    update();
}

const QPixmap& TImageButton::CurrentPicture() const {
    // Latching selects the second set (4..7). The order of precedence is disabled, pressed,
    // hovered, normal. For example, latched and hovered gives 4 + 2 = 6, Move2.
    const int base = latched_ ? Normal2 : Normal;
    const QPixmap& disabled = images_[base + Disabled];
    // A disabled button without a disabled picture skips the pressed and hover checks and shows
    // the normal picture.
    if (!isEnabled() && !disabled.isNull()) return disabled;
    if (isEnabled() && isDown()) return images_[base + Pressed];
    if (isEnabled() && moving_) return images_[base + Move];
    return images_[base + Normal];
}

QSize TImageButton::sizeHint() const {
    // Only the released normal picture sets the hint. Without it, the hint is 32 x 32.
    const QSize picture = LogicalSize(images_[Normal]);
    return picture.isEmpty() ? QSize(32, 32) : picture;
}

void TImageButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int w = width();
    const int h = height();
    const QPixmap& picture = CurrentPicture();
    if (!picture.isNull()) {
        const QSize size = LogicalSize(picture);
        painter.drawPixmap(QRect(QPoint((w - size.width()) / 2, (h - size.height()) / 2), size), picture);
    }

    // The shift is 1 px when latched plus 2 px while pressed if OffsetTextWithDown is set, so
    // latched and pressed gives 3. It moves the caption and the right icon, but not the main
    // picture.
    const int shift = (latched_ ? 1 : 0) + (offsetTextWithDown_ && isDown() ? 2 : 0);
    const QSize iconSize = LogicalSize(iconRight_);
    // The right icon is flush with the right edge and vertically centred, then moved by its
    // offsets. A null icon measures 0 wide and is skipped.
    if (iconSize.width() > 0) {
        const QPoint at(w - iconSize.width() + offsetIconX_ + shift,
                        (h - iconSize.height()) / 2 + offsetIconY_ + shift);
        painter.drawPixmap(QRect(at, iconSize), iconRight_);
    }

    if (!text().isEmpty()) {
        painter.setFont(font());
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        const QFontMetrics metrics(font());
        const int textWidth = metrics.horizontalAdvance(text());
        const int textHeight = metrics.height();
        // The text box is centred from the measured single-line width, then moved by the offsets
        // and the shift.
        const QRect box((w - textWidth) / 2 + offsetTextX_ + shift, (h - textHeight) / 2 + offsetTextY_ + shift,
                        textWidth, textHeight);
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }

    if (hasFocus() && focusPolicy() != Qt::NoFocus) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect().adjusted(1, 1, -1, -1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

void TImageButton::enterEvent(QEnterEvent* event) {
    // moving_ tracks the pointer being over the button, which selects the Move picture.
    moving_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void TImageButton::leaveEvent(QEvent* event) {
    moving_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void TImageButton::keyPressEvent(QKeyEvent* event) {
    // Space is handled by the base; Enter clicks as well.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

bool TImageButton::hitButton(const QPoint& pos) const {
    // Both edges count as inside.
    return pos.x() >= 0 && pos.x() <= width() && pos.y() >= 0 && pos.y() <= height();
}

}  // namespace vormand
