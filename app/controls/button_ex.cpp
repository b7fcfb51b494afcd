// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/controls/button_ex.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>

#include <algorithm>

namespace vormand {

namespace {

// Space between glyph and caption in the plain style. Command links use the wider kGap instead.
constexpr int kPlainGap = 4;
// Height of the measuring rectangle, large enough that text is never clipped vertically, so only
// the width limits wrapping.
constexpr int kTall = 1 << 20;

// Returns the size in device-independent pixels, so a 64 x 64 pixmap with a device pixel ratio of
// 2 lays out as 32 x 32. A null picture yields 0 x 0.
QSize LogicalSize(const QPixmap& picture) {
    if (picture.isNull()) return {0, 0};
    return picture.deviceIndependentSize().toSize();
}

// Empty text measures 0 high, so an absent caption or note takes no room. The width is clamped to
// at least 1 so that a collapsed column can still be measured.
int TextHeight(const QFont& font, int width, const QString& text, bool wrap) {
    if (text.isEmpty()) return 0;
    const int flags = Qt::AlignHCenter | Qt::AlignTop | (wrap ? Qt::TextWordWrap : Qt::TextSingleLine);
    return QFontMetrics(font).boundingRect(QRect(0, 0, std::max(width, 1), kTall), flags, text).height();
}

}  // namespace

TsButtonEx::TsButtonEx(QWidget* parent) : QPushButton(parent) {}

TsButtonEx::TsButtonEx(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {}

void TsButtonEx::SetStyle(int style) {
    // Any value other than kCommandLink falls back to kPlain; for example, 5 gives a plain button.
    style_ = style == kCommandLink ? kCommandLink : kPlain;
    updateGeometry();
    update();
}

void TsButtonEx::SetCaption(const QString& caption) {
    setText(caption);
    // setText repaints by itself, but the size hint depends on the caption's width, so the
    // geometry must be refreshed too.
    updateGeometry();
}

void TsButtonEx::SetCommandLinkHint(const QString& note) {
    note_ = note;
    // The note doubles as the accessible description, so a screen reader reads it with the
    // caption.
    setAccessibleDescription(note);
    updateGeometry();
    update();
}

void TsButtonEx::SetContentMargin(int margin) {
    // A negative margin is clamped to 0.
    contentMargin_ = std::max(margin, 0);
    updateGeometry();
    update();
}

void TsButtonEx::SetImageMargins(const QMargins& margins) {
    // Every layout setter calls updateGeometry before update, because both sizeHint and painting
    // read these fields.
    imageMargins_ = margins;
    updateGeometry();
    update();
}

void TsButtonEx::SetImageAlignment(Alignment alignment) {
    alignment_ = alignment;
    updateGeometry();
    update();
}

void TsButtonEx::SetWordWrap(bool on) {
    wordWrap_ = on;
    updateGeometry();
    update();
}

void TsButtonEx::SetImages(const QList<QPixmap>& images) {
    images_ = images;
    updateGeometry();
    update();
}

void TsButtonEx::SetImageIndex(int index) {
    // The index is not checked here. Glyph treats any index outside the list as no glyph.
    imageIndex_ = index;
    updateGeometry();
    update();
}

QPixmap TsButtonEx::Glyph() const {
    // Both -1 and an index past the end give a null picture.
    if (imageIndex_ < 0 || imageIndex_ >= images_.size()) return {};
    return images_.at(imageIndex_);
}

// Only the command-link paths use this size. The plain style measures the glyph directly, so a
// plain button without a glyph reserves no room for one.
QSize TsButtonEx::GlyphSize() const {
    const QPixmap glyph = Glyph();
    // A command link keeps a 32 x 32 place for a missing glyph.
    return glyph.isNull() ? QSize(32, 32) : LogicalSize(glyph);
}

QFont TsButtonEx::CaptionFont() const {
    QFont caption = font();
    caption.setBold(true);
    // A font set in pixels reports a point size of -1, so it grows by 3 pixels instead of 2
    // points.
    if (caption.pointSizeF() > 0)
        caption.setPointSizeF(caption.pointSizeF() + 2);
    else
        caption.setPixelSize(caption.pixelSize() + 3);
    return caption;
}

TsButtonEx::CommandLinkLayout TsButtonEx::LayoutCommandLink() const {
    const int w = width();
    const int h = height();
    const int m = contentMargin_;
    const QSize glyph = GlyphSize();
    // The glyph box is the glyph plus its image margins. Every offset below is measured from the
    // box, while the picture sits inside it.
    const QSize box(glyph.width() + imageMargins_.left() + imageMargins_.right(),
                    glyph.height() + imageMargins_.top() + imageMargins_.bottom());
    const QFont captionFont = CaptionFont();

    CommandLinkLayout layout;
    int columnLeft = m;
    int columnRight = w - m;
    int regionTop = m;
    int regionBottom = h - m;
    switch (alignment_) {
    case AlignLeft:
        // With m = 8, a 32-wide glyph and no image margins, the text column starts at 8 + 32 + 6 =
        // 46. For side glyphs, the text is centred over the full height, ignoring the margin.
        columnLeft = m + box.width() + kGap;
        layout.glyph = QRect(QPoint(m + imageMargins_.left(), (h - box.height()) / 2 + imageMargins_.top()), glyph);
        regionTop = 0;
        regionBottom = h;
        break;
    case AlignRight:
        // Mirrored, so that the text never runs under the glyph.
        columnRight = w - m - box.width() - kGap;
        layout.glyph = QRect(QPoint(w - m - box.width() + imageMargins_.left(), (h - box.height()) / 2 + imageMargins_.top()),
                             glyph);
        regionTop = 0;
        regionBottom = h;
        break;
    // The glyph sits at the bottom, and the text region ends kGap above its box.
    case AlignBottom:
        layout.glyph = QRect(QPoint((w - box.width()) / 2 + imageMargins_.left(),
                                    h - m - imageMargins_.bottom() - glyph.height()),
                             glyph);
        regionBottom = h - m - box.height() - kGap;
        break;
    // Centre is laid out like Top: the glyph is at the top and the text below it.
    case AlignTop:
    case AlignCenter:
        layout.glyph = QRect(QPoint((w - box.width()) / 2 + imageMargins_.left(), m + imageMargins_.top()), glyph);
        regionTop = m + box.height() + kGap;
        break;
    }

    // When the margins and glyph are wider than the button, the column collapses to 0 rather than
    // going negative.
    const int columnWidth = std::max(columnRight - columnLeft, 0);
    const int captionHeight = TextHeight(captionFont, columnWidth, text(), wordWrap_);
    const int noteHeight = TextHeight(font(), columnWidth, note_, true);
    const int block = captionHeight + (note_.isEmpty() ? 0 : kGap + noteHeight);
    // The block is centred in the region. For a region from 0 to 80 and a block of 40, top = 20. A
    // block taller than its region starts above regionTop.
    const int top = regionTop + (regionBottom - regionTop - block) / 2;
    layout.caption = QRect(columnLeft, top, columnWidth, captionHeight);
    // Without a note, the note rectangle is zero high at the caption's foot, so drawing it paints
    // nothing.
    layout.note = note_.isEmpty() ? QRect(columnLeft, top + captionHeight, columnWidth, 0)
                                  : QRect(columnLeft, top + captionHeight + kGap, columnWidth, noteHeight);
    return layout;
}

QSize TsButtonEx::sizeHint() const {
    if (style_ != kCommandLink) {
        // The plain style takes the base hint and grows it by the glyph along one axis. For
        // example, 80 x 30 with a 16 x 16 left glyph gives 100 x 30, since 16 + 8 does not exceed
        // 30. AlignCenter also widens.
        QSize size = QPushButton::sizeHint();
        const QPixmap glyph = Glyph();
        if (!glyph.isNull()) {
            const QSize g = LogicalSize(glyph);
            if (alignment_ == AlignTop || alignment_ == AlignBottom)
                size.rheight() += g.height() + kPlainGap;
            else
                size.rwidth() += g.width() + kPlainGap;
            size.setHeight(std::max(size.height(), g.height() + 8));
        }
        return size;
    }
    const QSize glyph = GlyphSize();
    const QSize box(glyph.width() + imageMargins_.left() + imageMargins_.right(),
                    glyph.height() + imageMargins_.top() + imageMargins_.bottom());
    const QFont captionFont = CaptionFont();
    // The column is at least the caption's one-line width, so at this size the caption does not
    // wrap. The note counts up to 320 px and then wraps. With a 90 px caption and a 500 px note,
    // the column is 320; the floor is 120.
    const int captionWidth = QFontMetrics(captionFont).horizontalAdvance(text());
    const int noteWidth = std::min(QFontMetrics(font()).horizontalAdvance(note_), 320);
    const int column = std::max({captionWidth, noteWidth, 120});
    const int block = TextHeight(captionFont, column, text(), wordWrap_) +
                      (note_.isEmpty() ? 0 : kGap + TextHeight(font(), column, note_, true));
    const bool sideways = alignment_ == AlignLeft || alignment_ == AlignRight;
    // Sideways, the glyph box and the column sit side by side. Otherwise they are stacked with
    // kGap between them.
    if (sideways)
        return {2 * contentMargin_ + box.width() + kGap + column, 2 * contentMargin_ + std::max(block, box.height())};
    return {2 * contentMargin_ + std::max(column, box.width()), 2 * contentMargin_ + box.height() + kGap + block};
}

QSize TsButtonEx::minimumSizeHint() const {
    // A command link may not shrink below its preferred size in a layout.
    return style_ == kCommandLink ? sizeHint() : QPushButton::minimumSizeHint();
}

void TsButtonEx::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Text and icon are cleared so the style draws only the bevel. Both styles paint their own
    // content over it.
    option.text.clear();
    option.icon = QIcon();
    style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);

    if (style_ == kCommandLink)
        PaintCommandLink(painter);
    else
        PaintPlain(painter);

    // The focus frame is drawn last, inset by 3 px, so the content never covers it.
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(3, 3, -3, -3);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

void TsButtonEx::PaintPlain(QPainter& painter) const {
    const QPixmap glyph = Glyph();
    const QSize g = LogicalSize(glyph);
    const QFontMetrics metrics(font());
    const int textWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    const int textHeight = text().isEmpty() ? 0 : metrics.height();
    // The gap counts only when both a glyph and text are present. The pair is then centred as one
    // group.
    const int gap = (g.isEmpty() || textWidth == 0) ? 0 : kPlainGap;
    // While pressed, the glyph and the text shift 1 px right and down.
    const int shift = isDown() ? 1 : 0;
    QRect textBox;
    QPoint glyphAt;
    switch (alignment_) {
    case AlignLeft:
    case AlignRight: {
        const int total = g.width() + gap + textWidth;
        // For a width of 100, a 16 px glyph and 50 px of text, the total is 70 and left is 15.
        // AlignLeft puts the glyph at 15 and the text at 35. AlignRight puts the text at 15 and
        // the glyph at 69.
        const int left = (width() - total) / 2;
        const bool glyphFirst = alignment_ == AlignLeft;
        glyphAt = QPoint(glyphFirst ? left : left + textWidth + gap, (height() - g.height()) / 2);
        textBox = QRect(glyphFirst ? left + g.width() + gap : left, (height() - textHeight) / 2, textWidth, textHeight);
        break;
    }
    case AlignTop:
    case AlignBottom: {
        const int total = g.height() + gap + textHeight;
        const int top = (height() - total) / 2;
        const bool glyphFirst = alignment_ == AlignTop;
        glyphAt = QPoint((width() - g.width()) / 2, glyphFirst ? top : top + textHeight + gap);
        textBox = QRect((width() - textWidth) / 2, glyphFirst ? top + g.height() + gap : top, textWidth, textHeight);
        break;
    }
    case AlignCenter:
        glyphAt = QPoint((width() - g.width()) / 2, (height() - g.height()) / 2);
        textBox = QRect((width() - textWidth) / 2, (height() - textHeight) / 2, textWidth, textHeight);
        break;
    }
    if (!glyph.isNull()) painter.drawPixmap(QRect(glyphAt + QPoint(shift, shift), g), glyph);
    if (textWidth > 0)
        style()->drawItemText(&painter, textBox.translated(shift, shift), Qt::AlignCenter | Qt::TextSingleLine,
                              palette(), isEnabled(), text(), QPalette::ButtonText);
}

void TsButtonEx::PaintCommandLink(QPainter& painter) const {
    const CommandLinkLayout layout = LayoutCommandLink();
    const QPixmap glyph = Glyph();
    if (!glyph.isNull()) painter.drawPixmap(layout.glyph, glyph);
    const int wrap = wordWrap_ ? Qt::TextWordWrap : Qt::TextSingleLine;
    // drawItemText takes its font from the painter. The caption font is set first, then the button
    // font is restored for the note.
    painter.setFont(CaptionFont());
    style()->drawItemText(&painter, layout.caption, Qt::AlignHCenter | Qt::AlignTop | wrap, palette(), isEnabled(),
                          text(), QPalette::ButtonText);
    painter.setFont(font());
    style()->drawItemText(&painter, layout.note, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, palette(),
                          isEnabled(), note_, QPalette::ButtonText);
}

void TsButtonEx::keyPressEvent(QKeyEvent* event) {
    // Return or Enter without modifiers clicks a button that is neither default nor auto-default.
    // All other keys, and those buttons, go to QPushButton.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier &&
        !isDefault() && !autoDefault()) {
        animateClick();
        return;
    }
    QPushButton::keyPressEvent(event);
}

}  // namespace vormand
