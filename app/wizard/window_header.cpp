#include "app/wizard/window_header.h"

#include "app/controls/image_button.h"
#include "core/string_table.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>
#include <QWindow>

namespace vormand::app {

using namespace Qt::StringLiterals;

namespace {

enum class Glyph { Menu, Minimize, Maximize, Restore, Close };

// A header picture: the glyph in white over an optional round backdrop.
QPixmap HeaderPicture(Glyph glyph, const QColor& backdrop, qreal opacity = 1.0) {
    constexpr int kSize = 32;
    QPixmap picture(kSize * 2, kSize * 2);
    picture.setDevicePixelRatio(2.0);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    if (backdrop.alpha() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(backdrop);
        p.drawRoundedRect(QRectF(2, 2, kSize - 4, kSize - 4), 6, 6);
    }
    QColor ink(Qt::white);
    ink.setAlphaF(opacity);
    p.setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case Glyph::Menu:
        for (int i = 0; i < 3; ++i) p.drawLine(QPointF(10, 11 + i * 5), QPointF(22, 11 + i * 5));
        break;
    case Glyph::Minimize:
        p.drawLine(QPointF(10, 21), QPointF(22, 21));
        break;
    case Glyph::Maximize:
        p.drawRect(QRectF(10, 10, 12, 12));
        break;
    case Glyph::Restore:
        p.drawRect(QRectF(9, 13, 10, 10));
        p.drawPolyline(QPolygonF({{13, 13}, {13, 9}, {23, 9}, {23, 19}, {19, 19}}));
        break;
    case Glyph::Close:
        p.drawLine(QPointF(11, 11), QPointF(21, 21));
        p.drawLine(QPointF(21, 11), QPointF(11, 21));
        break;
    }
    return picture;
}

TImageButton* MakeButton(const QString& name, const QString& hint, Glyph glyph, const QColor& hover,
                         QWidget* parent) {
    auto* button = new TImageButton(parent);
    button->setObjectName(name);
    button->SetHint(hint);
    button->setAccessibleName(hint);
    button->setFixedSize(32, 32);
    button->setFocusPolicy(Qt::TabFocus);
    button->SetNormalImage(HeaderPicture(glyph, Qt::transparent));
    button->SetMoveImage(HeaderPicture(glyph, hover));
    button->SetDownImage(HeaderPicture(glyph, hover.darker(130)));
    button->SetDisabledImage(HeaderPicture(glyph, Qt::transparent, 0.35));
    return button;
}

}  // namespace

WindowHeader::WindowHeader(QWidget* parent) : QWidget(parent) {
    setObjectName(u"PanelHeader"_s);
    setFixedHeight(48);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(4);
    const QColor hover(255, 255, 255, 48);
    menu_ = MakeButton(u"ButtonMenu"_s, u"Меню"_s, Glyph::Menu, hover, this);
    title_ = new QLabel(Str(StringId::PRODUCT_NAME).toUpper(), this);
    title_->setObjectName(u"LabelCaption"_s);
    title_->setProperty("class", u"caption"_s);
    minimize_ = MakeButton(u"ButtonMinimize"_s, u"Свернуть"_s, Glyph::Minimize, hover, this);
    maximize_ = MakeButton(u"ButtonRestore"_s, Str(StringId::CAPTION_HINT_MAXIMIZE), Glyph::Maximize, hover, this);
    maximize_->SetNormalImage2(HeaderPicture(Glyph::Restore, Qt::transparent));
    maximize_->SetMoveImage2(HeaderPicture(Glyph::Restore, hover));
    maximize_->SetDownImage2(HeaderPicture(Glyph::Restore, hover.darker(130)));
    close_ = MakeButton(u"ButtonClose"_s, u"Закрыть"_s, Glyph::Close, QColor(0xe0, 0x4b, 0x3c), this);
    row->addWidget(menu_);
    row->addSpacing(8);
    row->addWidget(title_);
    row->addStretch();
    row->addWidget(minimize_);
    row->addWidget(maximize_);
    row->addWidget(close_);
    connect(menu_, &TImageButton::clicked, this, &WindowHeader::menuRequested);
    connect(minimize_, &TImageButton::clicked, this, &WindowHeader::minimizeRequested);
    connect(maximize_, &TImageButton::clicked, this, &WindowHeader::maximizeToggled);
    connect(close_, &TImageButton::clicked, this, &WindowHeader::closeRequested);
}

void WindowHeader::ShowMaximized(bool maximized) {
    maximize_->SetDown(maximized);
    const QString hint = Str(maximized ? StringId::CAPTION_HINT_NORMALIZE : StringId::CAPTION_HINT_MAXIMIZE);
    maximize_->SetHint(hint);
    maximize_->setAccessibleName(hint);
}

void WindowHeader::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    QWindow* handle = window()->windowHandle();
    if (handle && handle->startSystemMove()) return;
    dragging_ = !window()->isMaximized();
    dragOffset_ = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
}

void WindowHeader::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_ && (event->buttons() & Qt::LeftButton)) window()->move(event->globalPosition().toPoint() - dragOffset_);
}

void WindowHeader::mouseReleaseEvent(QMouseEvent*) { dragging_ = false; }

void WindowHeader::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit maximizeToggled();
}

void WindowHeader::paintEvent(QPaintEvent*) {
    // Style sheets reach a plain QWidget subclass only through this.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

}  // namespace vormand::app
