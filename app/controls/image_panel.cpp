// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/controls/image_panel.h"

#include <QPainter>

namespace vormand {

namespace {

QSize LogicalSize(const QPixmap& picture) {
    if (picture.isNull()) return {0, 0};
    return picture.deviceIndependentSize().toSize();
}

// A rectangle from two corners, the way a stretch-draw takes it.
QRect FromCorners(int left, int top, int right, int bottom) { return {left, top, right - left, bottom - top}; }

}  // namespace

TImagePanel::TImagePanel(QWidget* parent) : QWidget(parent) {}

void TImagePanel::SetBackgroundL(const QPixmap& picture) {
    left_ = picture;
    update();
}

void TImagePanel::SetBackgroundC(const QPixmap& picture) {
    centre_ = picture;
    update();
}

void TImagePanel::SetBackgroundR(const QPixmap& picture) {
    right_ = picture;
    update();
}

void TImagePanel::SetStretch(bool on) {
    stretch_ = on;
    update();
}

void TImagePanel::SetNotStretchCenter(bool on) {
    notStretchCenter_ = on;
    update();
}

// Each of the three pieces pairs a target rectangle with a pointer to a member pixmap. Those
// pointers stay valid only while the panel exists.
std::array<TImagePanel::Piece, 3> TImagePanel::Layout() const {
    const int w = width();
    const int h = height();
    const QSize l = LogicalSize(left_);
    const QSize c = LogicalSize(centre_);
    const QSize r = LogicalSize(right_);
    // This mode takes precedence over Stretch. The centre keeps its natural size in the middle,
    // and the sides fill the rest at their own heights. For a width of 300 and a 100-wide centre,
    // a = 100: the left spans 0..100 and the right spans 200..300.
    if (notStretchCenter_) {
        const int a = (w - c.width()) / 2;
        return {{{FromCorners(0, 0, a, l.height()), &left_},
                 {QRect(QPoint(a, 0), c), &centre_},
                 {FromCorners(a + c.width(), 0, w, r.height()), &right_}}};
    }
    // The sides keep their widths but stretch to full height, and the centre fills the space
    // between them.
    if (stretch_) {
        return {{{QRect(0, 0, l.width(), h), &left_},
                 {FromCorners(l.width(), 0, w - r.width(), h), &centre_},
                 {QRect(w - r.width(), 0, r.width(), h), &right_}}};
    }
    // By default, the sides keep their natural size and are vertically centred. The centre
    // stretches only horizontally.
    return {{{QRect(QPoint(0, (h - l.height()) / 2), l), &left_},
             {FromCorners(l.width(), (h - c.height()) / 2, w - r.width(), (h - c.height()) / 2 + c.height()),
              &centre_},
             {QRect(QPoint(w - r.width(), (h - r.height()) / 2), r), &right_}}};
}

void TImagePanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Pieces are usually scaled, so smooth filtering is used.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const Piece& piece : Layout()) {
        // Null pictures and empty or inverted targets are skipped. An inverted target occurs, for
        // example, when the two sides together are wider than the panel.
        if (piece.picture->isNull() || piece.target.width() <= 0 || piece.target.height() <= 0) continue;
        painter.drawPixmap(piece.target, *piece.picture);
    }
}

}  // namespace vormand
