// SPDX-License-Identifier: GPL-3.0-or-later
// The large-icons view: a list view in icon mode over the results model,
// painted by a delegate (the picture or the type icon on a white card, the
// name above, the size below, the mark icon with its hot spot).
#pragma once

#include <QListView>
#include <QStyledItemDelegate>

namespace vormand::app {

class ThumbnailDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static QSize CellSize() { return {172, 172}; }
    static QSize PictureBox() { return {CellSize().width() - 12, CellSize().height() - 52}; }
    // The picture's size as painted, for the mark's position.
    static QSize PaintedPicture(const QModelIndex& index);
    // The mark's hot spot of a cell whose rectangle is given.
    static QRect HotSpot(const QRect& cell, const QModelIndex& index);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Only the space key toggles here; clicks go through the view's hot spot.
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    // Nothing is painted while a scan is being cancelled.
    void SetPaused(bool paused) { paused_ = paused; }

private:
    bool paused_ = false;
};

class ThumbnailView : public QListView {
    Q_OBJECT
public:
    explicit ThumbnailView(QWidget* parent = nullptr);
    ThumbnailDelegate* Delegate() const { return delegate_; }
    // LayoutThumbnailGrid for the current width.
    void LayoutGrid();

signals:
    // A click in a mark's hot spot (the model has toggled it).
    void markClicked(int row);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

public:
    bool HotSpotAt(QPoint point, const QModelIndex& index, const QRect& cell) const;

private:
    ThumbnailDelegate* delegate_;
};

}  // namespace vormand::app
