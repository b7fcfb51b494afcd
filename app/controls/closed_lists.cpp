// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/controls/closed_lists.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLayout>
#include <QPointer>

namespace vormand::app {

namespace {

// The popup's own frame holds the list in a layout; emptying the list's
// area and invalidating that layout lets the next opening size it again.
void Collapse(QWidget* popup, QAbstractItemView* list) {
    list->setGeometry(QRect());
    if (QLayout* layout = popup->layout()) layout->invalidate();
}

// Application-wide filter. Polishing a combo box tags its popup with a property pointing back to
// the combo. Hiding a tagged popup collapses its list again.
class ClosedLists : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Polish) {
            if (auto* combo = qobject_cast<QComboBox*>(watched)) Watch(combo);
        } else if (event->type() == QEvent::Hide && watched->property(kPopupOf).isValid()) {
            auto* popup = static_cast<QWidget*>(watched);
            if (auto* combo = qobject_cast<QComboBox*>(popup->property(kPopupOf).value<QObject*>()))
                Collapse(popup, combo->view());
        }
        // Events are only observed, never consumed.
        return false;
    }

private:
    static constexpr const char* kPopupOf = "vormandPopupOf";

    void Watch(QComboBox* combo) {
        QWidget* popup = combo->view()->parentWidget();
        // The tag also marks the popup as handled, so a repeated Polish does not tag it twice.
        if (!popup || popup->property(kPopupOf).isValid()) return;
        popup->setProperty(kPopupOf, QVariant::fromValue<QObject*>(combo));
        // A popup that has never been opened is collapsed at once, so a combo box never opened
        // offers no items either.
        if (!popup->isVisible()) Collapse(popup, combo->view());
    }
};

}  // namespace

void HideClosedComboLists(QApplication& application) {
    // A repeated call for the same application does nothing. QPointer clears itself if the filter
    // is destroyed, so a later call installs a new one.
    static QPointer<ClosedLists> filter;
    if (filter && filter->parent() == &application) return;
    filter = new ClosedLists(&application);
    application.installEventFilter(filter);
}

}  // namespace vormand::app
