// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/controls/frameless_resize.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace vormand::app {

namespace {
// Width in pixels of the band inside each window edge that acts as a resize handle.
constexpr int kResizeBorder = 6;
}

FramelessResize::FramelessResize(QWidget& window, std::function<bool()> busy)
    : QObject(&window), window_(window), busy_(std::move(busy)) {
    // The filter is installed on the application, because mouse events go to whichever child lies
    // under the cursor. Only widgets of this window are handled.
    qApp->installEventFilter(this);
}

FramelessResize::~FramelessResize() { qApp->removeEventFilter(this); }

bool FramelessResize::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseMove) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // A maximised window is not resized from its edges.
    if (!widget || widget->window() != &window_ || window_.isMaximized()) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint pos = window_.mapFromGlobal(mouse->globalPosition().toPoint());
    Qt::Edges edges;
    if (pos.x() < kResizeBorder) edges |= Qt::LeftEdge;
    if (pos.x() >= window_.width() - kResizeBorder) edges |= Qt::RightEdge;
    if (pos.y() < kResizeBorder) edges |= Qt::TopEdge;
    if (pos.y() >= window_.height() - kResizeBorder) edges |= Qt::BottomEdge;
    // Hovering without buttons only sets the cursor, and the move still reaches the child. A point
    // at (2, 2) gives Left and Top, which shows the diagonal cursor.
    if (event->type() == QEvent::MouseMove && mouse->buttons() == Qt::NoButton) {
        if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge))
            window_.setCursor(Qt::SizeFDiagCursor);
        else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge))
            window_.setCursor(Qt::SizeBDiagCursor);
        else if (edges & (Qt::LeftEdge | Qt::RightEdge))
            window_.setCursor(Qt::SizeHorCursor);
        else if (edges & (Qt::TopEdge | Qt::BottomEdge))
            window_.setCursor(Qt::SizeVerCursor);
        else if (!busy_())
            window_.unsetCursor();
        return false;
    }
    if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton && edges != Qt::Edges()) {
        // A left press on an edge is consumed only if the window system accepts the resize.
        // Otherwise the press passes on.
        if (QWindow* handle = window_.windowHandle(); handle && handle->startSystemResize(edges)) return true;
    }
    return false;
}

}  // namespace vormand::app
