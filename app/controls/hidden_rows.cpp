// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/controls/hidden_rows.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QEvent>

namespace vormand::app {

namespace {

class HiddenRowsFilter : public QObject {
public:
    explicit HiddenRowsFilter(QAbstractItemView* view) : QObject(view), view_(view) {
        QAbstractItemModel* model = view->model();
        if (!model) return;
        // Rows that arrive while the view is hidden (a scan fills the views
        // not chosen) are kept out as well; after the view's own handling.
        connect(model, &QAbstractItemModel::modelReset, this, &HiddenRowsFilter::Update, Qt::QueuedConnection);
        connect(model, &QAbstractItemModel::layoutChanged, this, &HiddenRowsFilter::Update, Qt::QueuedConnection);
        connect(model, &QAbstractItemModel::rowsInserted, this, &HiddenRowsFilter::Update, Qt::QueuedConnection);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == view_ && (event->type() == QEvent::Hide || event->type() == QEvent::Show)) Update();
        return false;
    }

private:
    void Update() {
        QAbstractItemModel* model = view_->model();
        if (!model) return;
        const bool keepOut = QAccessible::isActive() && !view_->isVisible();
        if (!keepOut) {
            if (emptied_) view_->setRootIndex(QModelIndex());
            emptied_ = false;
            return;
        }
        // A leaf of the flat model as the root: the view lists nothing; its
        // model, selection and current row stay as they were.
        const QModelIndex leaf = model->index(0, 0);
        if (!leaf.isValid() || model->hasChildren(leaf) || view_->rootIndex() == leaf) return;
        if (view_->rootIndex().isValid() && !emptied_) return;  // a root of the view's own
        emptied_ = true;
        view_->setRootIndex(leaf);
    }

    QAbstractItemView* view_;
    bool emptied_ = false;
};

}  // namespace

void HideRowsWhileHidden(QAbstractItemView* view) { view->installEventFilter(new HiddenRowsFilter(view)); }

}  // namespace vormand::app
