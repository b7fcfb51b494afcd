// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/results/choice_selection.h"

#include <QAbstractItemView>
#include <QFocusEvent>
#include <QScopedValueRollback>

#include <algorithm>

namespace vormand::app {

ChoiceSelection::ChoiceSelection(QAbstractItemModel* model, QAbstractItemView* view)
    : QItemSelectionModel(model, view), view_(view) {
    view->installEventFilter(this);
}

ChoiceSelection* ChoiceSelection::Install(QAbstractItemView* view, bool marks) {
    auto* choice = new ChoiceSelection(view->model(), view);
    QItemSelectionModel* old = view->selectionModel();
    view->setSelectionModel(choice);
    if (old) old->deleteLater();
    // Qt's accessible Toggle on the selected item reaches the selection
    // model only in a multi-selection mode; select() still keeps one item.
    view->setSelectionMode(marks ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    return choice;
}

void ChoiceSelection::Choose(const QModelIndex& index) {
    QScopedValueRollback guard(choosing_, true);
    if (!index.isValid()) {
        QItemSelectionModel::setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
        return;
    }
    QItemSelectionModel::setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void ChoiceSelection::setCurrentIndex(const QModelIndex& index, QItemSelectionModel::SelectionFlags) {
    // Focus moved without selecting (Ctrl+arrows, Tab into the list) selects too.
    Choose(index);
}

void ChoiceSelection::select(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) {
    select(index.isValid() ? QItemSelection(index, index) : QItemSelection(), command);
}

void ChoiceSelection::select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) {
    if (choosing_) {
        QItemSelectionModel::select(selection, command);
        return;
    }
    if (selection.isEmpty()) {
        // Nothing selected: nothing current either.
        if (command & QItemSelectionModel::Clear) Choose(QModelIndex());
        return;
    }
    const QModelIndex at = selection.first().topLeft();
    const bool oneRow = std::all_of(selection.begin(), selection.end(), [&](const QItemSelectionRange& range) {
        return range.top() == at.row() && range.bottom() == at.row() && range.parent() == at.parent();
    });
    const QModelIndex current = currentIndex();
    if (!oneRow) {
        // Select-all and rubber bands choose nothing new.
        Choose(current);
        return;
    }
    const bool wasSelected = isRowSelected(at.row(), at.parent());
    const bool on = (command & QItemSelectionModel::Select) ||
                    ((command & QItemSelectionModel::Toggle) && !wasSelected);
    const bool off = (command & QItemSelectionModel::Deselect) ||
                     ((command & QItemSelectionModel::Toggle) && wasSelected);
    if (on && !wasSelected) {
        // The view's own clicks and keys choose through setCurrentIndex first,
        // so an unselected item here is a screen reader's Toggle or choice.
        Choose(at);
        emit toggleRequested(at);
    } else if (off && wasSelected) {
        // The chosen item stays chosen; Toggle on it flips its mark.
        emit toggleRequested(at);
    } else if (on) {
        Choose(at);
    }
}

bool ChoiceSelection::eventFilter(QObject* watched, QEvent* event) {
    // Tabbing into a list chooses its first item, so what has the focus is
    // what is chosen (Qt would only give it the focus frame).
    if (watched == view_ && event->type() == QEvent::FocusIn && !currentIndex().isValid() && model() &&
        model()->rowCount(view_->rootIndex()) > 0 &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::MouseFocusReason)
        Choose(model()->index(0, 0, view_->rootIndex()));
    return QItemSelectionModel::eventFilter(watched, event);
}

}  // namespace vormand::app
