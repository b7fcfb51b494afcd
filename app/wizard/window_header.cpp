// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/controls/skin.h"
#include "app/wizard/window_header.h"

#include "app/controls/image_button.h"
#include "app/controls/skin.h"
#include "core/texts/string_table.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QWindow>

namespace vormand::app {

using namespace Qt::StringLiterals;

namespace {

// Builds one header button: the object name lets style sheets and the skin find it,
// SetupHeaderButton gives it the look of its kind, and the hint doubles as the accessible name.
// Qt::TabFocus lets the keyboard reach it without a click taking focus.
TImageButton* MakeButton(const QString& name, const QString& hint, HeaderButtonKind kind, QWidget* parent) {
    auto* button = new TImageButton(parent);
    button->setObjectName(name);
    SetupHeaderButton(button, kind);
    button->SetHint(hint);
    button->setAccessibleName(hint);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

}  // namespace

// The fixed 48 px height minus the 6 px top and bottom margins leaves 36 px for the row. The
// stretch after the title pushes minimise, maximise and close to the right edge. The maximise hint
// starts as ShowMaximized(false) would set it. Each click is passed on as a signal, and the owner
// acts on it.
WindowHeader::WindowHeader(QWidget* parent) : QWidget(parent) {
    setObjectName(u"PanelHeader"_s);
    setFixedHeight(48);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(4);
    SetSkinSection(this, u"HEADER"_s);
    menu_ = MakeButton(u"ButtonMenu"_s, u"Меню"_s, HeaderButtonKind::Menu, this);
    title_ = new QLabel(Str(StringId::PRODUCT_NAME).toUpper(), this);
    title_->setObjectName(u"LabelCaption"_s);
    SetSkinSection(title_, u"HEADER_TITLE"_s);
    minimize_ = MakeButton(u"ButtonMinimize"_s, u"Свернуть"_s, HeaderButtonKind::Minimize, this);
    maximize_ = MakeButton(u"ButtonRestore"_s, Str(StringId::CAPTION_HINT_MAXIMIZE), HeaderButtonKind::Maximize, this);
    close_ = MakeButton(u"ButtonClose"_s, u"Закрыть"_s, HeaderButtonKind::Close, this);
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

// Call this whenever the window's state changes: the latched button, its hint and its accessible
// name switch together between restore and maximise.
void WindowHeader::ShowMaximized(bool maximized) {
    maximize_->SetDown(maximized);
    const QString hint = Str(maximized ? StringId::CAPTION_HINT_NORMALIZE : StringId::CAPTION_HINT_MAXIMIZE);
    maximize_->SetHint(hint);
    maximize_->setAccessibleName(hint);
}

// Other buttons go to the base class. The system move is tried first; if there is no native window
// or the platform refuses, the fallback drag starts, except for a maximised window. It records the
// cursor's offset from the frame's top-left: a cursor at (500,300) on a frame at (400,280) gives
// (100,20).
void WindowHeader::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    QWindow* handle = window()->windowHandle();
    if (handle && handle->startSystemMove()) return;
    dragging_ = !window()->isMaximized();
    dragOffset_ = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
}

void WindowHeader::mouseMoveEvent(QMouseEvent* event) {
    // Keeps that offset: with the cursor at (600,350) the frame moves to (500,330). The
    // held-button test stops a drag whose release was never seen.
    if (dragging_ && (event->buttons() & Qt::LeftButton)) window()->move(event->globalPosition().toPoint() - dragOffset_);
}

void WindowHeader::mouseReleaseEvent(QMouseEvent*) { dragging_ = false; }

void WindowHeader::mouseDoubleClickEvent(QMouseEvent* event) {
    // Emits the same signal as the maximise button, so both paths reach the same handler.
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
