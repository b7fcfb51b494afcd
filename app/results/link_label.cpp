// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/results/link_label.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>

namespace vormand::app {

namespace {

// Accessibility interface for LinkLabel. It reports the label with the Link role and puts the
// press action ahead of the inherited actions.
class LinkAccessible : public QAccessibleWidget {
public:
    explicit LinkAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Link) {}

    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    // A screen reader's press emits the same activated signal as a click or key, but only while
    // the widget is enabled. Any other action goes to the base class.
    void doAction(const QString& action) override {
        if (action != pressAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        // The cast holds because LinkFactory creates this interface only for LinkLabel widgets.
        if (widget()->isEnabled()) emit static_cast<LinkLabel*>(widget())->activated();
    }
};

// Qt asks each installed factory for an interface. Returning null for every other class leaves
// those to the other factories or the default.
QAccessibleInterface* LinkFactory(const QString& className, QObject* object) {
    if (className == QLatin1String(LinkLabel::staticMetaObject.className()) && object && object->isWidgetType())
        return new LinkAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

}  // namespace

LinkLabel::LinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    // The function-local static runs the lambda once per process, so the first LinkLabel
    // constructed installs the factory and later ones do not install it again.
    static const bool installed = [] {
        QAccessible::installFactory(LinkFactory);
        return true;
    }();
    Q_UNUSED(installed);
    setCursor(Qt::PointingHandCursor);
    // In the Tab order like any button.
    setFocusPolicy(Qt::StrongFocus);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    // The release must fall inside the label to activate, so pressing and then dragging off
    // cancels, as with a button.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit activated();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void LinkLabel::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: emit activated(); return;
    default: QLabel::keyPressEvent(event);
    }
}

}  // namespace vormand::app
