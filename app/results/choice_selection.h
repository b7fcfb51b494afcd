// SPDX-License-Identifier: GPL-3.0-or-later
// One model of "current, selected, marked" for every list: the selected
// item is always the current one, whatever chose it (the mouse, the keyboard,
// a screen reader's Toggle or selection), and a screen reader's Toggle asks
// for the item's mark as Space does.
#pragma once

#include <QItemSelectionModel>

class QAbstractItemView;

namespace vormand::app {

class ChoiceSelection : public QItemSelectionModel {
    Q_OBJECT
public:
    // Replaces the view's selection model (after its model is set). With
    // marks, Toggle on any item asks for its mark; without, it only chooses.
    static ChoiceSelection* Install(QAbstractItemView* view, bool marks);

    void setCurrentIndex(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override;
    void select(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override;
    void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) override;

signals:
    // An item's Toggle from outside the view's own mouse and keyboard
    // handling: the item has become the current one; its mark is asked to flip.
    void toggleRequested(const QModelIndex& index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ChoiceSelection(QAbstractItemModel* model, QAbstractItemView* view);
    void Choose(const QModelIndex& index);

    QAbstractItemView* view_;
    bool choosing_ = false;
};

}  // namespace vormand::app
