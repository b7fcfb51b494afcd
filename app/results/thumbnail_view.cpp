// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/results/thumbnail_view.h"

#include "app/results/results_model.h"
#include "app/results/type_icons.h"
#include "core/wizard/results_rules.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace vormand::app {

namespace {
constexpr int kCaptionHeight = 18;
const QColor kCardBorder(0xC8, 0xCD, 0xD2);
const QColor kSelection(0xCC, 0xE4, 0xF7);
const QColor kSizeGrey(0x80, 0x80, 0x80);

// The rectangle where the picture or the white card is drawn. It is shared by paint for both
// cases.
QRect PictureArea(const QRect& cell) {
    // Below the name, above the size, inset by the image indent.
    return cell.adjusted(kImageIndent, kImageIndent + kCaptionHeight, -kImageIndent, -kImageIndent - kCaptionHeight);
}
}  // namespace

// A decoded picture gives its own size, otherwise PictureBox. MarkHotSpot places the mark against
// this size.
QSize ThumbnailDelegate::PaintedPicture(const QModelIndex& index) {
    const QImage image = index.data(ResultsModel::ThumbnailRole).value<QImage>();
    if (!image.isNull()) return image.size();
    return PictureBox();  // the white card fills the box
}

// MarkHotSpot works in cell coordinates, and the result is moved to the cell's position. paint and
// the view's hit test both use this, so the drawn mark and its click target agree.
QRect ThumbnailDelegate::HotSpot(const QRect& cell, const QModelIndex& index) {
    return MarkHotSpot(cell.size(), PaintedPicture(index)).translated(cell.topLeft());
}

bool ThumbnailDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
    // Key presses go to the base class, which toggles checkable items on Space. Returning false
    // for mouse events keeps a click from toggling here as well as in the view's mousePressEvent.
    if (event->type() == QEvent::KeyPress) return QStyledItemDelegate::editorEvent(event, model, option, index);
    return false;
}

QSize ThumbnailDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return CellSize(); }

void ThumbnailDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // Returning before save means nothing is drawn and the painter is untouched.
    if (paused_) return;
    // Same rectangle as the view's hit test, whatever width the grid gives.
    const QRect cell(option.rect.topLeft(), CellSize());
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    if (option.state & QStyle::State_Selected) painter->fillRect(cell.adjusted(1, 1, -1, -1), kSelection);

    const QRect area = PictureArea(cell);
    const QImage image = index.data(ResultsModel::ThumbnailRole).value<QImage>();
    if (!image.isNull()) {
        // The picture fits the area but is bounded by its own size, so small pictures are never
        // enlarged. Example: an 80×60 picture in a larger area stays 80×60.
        const QSize size = image.size().scaled(area.size(), Qt::KeepAspectRatio).boundedTo(image.size());
        // The target is centred in the area by offsetting half the size from the area's centre.
        const QRect target(area.center() - QPoint(size.width() / 2, size.height() / 2), size);
        painter->drawImage(target, image);
        painter->setPen(kCardBorder);
        painter->drawRect(target.adjusted(0, 0, -1, -1));
    } else {
        // No picture (yet, or ever): the type icon on a white card.
        painter->fillRect(area, Qt::white);
        painter->setPen(kCardBorder);
        painter->drawRect(area.adjusted(0, 0, -1, -1));
        // The delegate is given the name column's index, so the extension is read from the format
        // column of the same row.
        const QString ext = index.siblingAtColumn(ResultsModel::ColFormat).data().toString();
        const QPixmap icon = TypeIconFor(ext, 48);
        painter->drawPixmap(area.center() - QPoint(icon.width() / 2, icon.height() / 2), icon);
    }

    const QRect nameRect(cell.left() + 4, cell.top() + 2, cell.width() - 8, kCaptionHeight);
    painter->setPen(option.palette.color(QPalette::Text));
    // Middle elision keeps the start and end of long names visible within the width between the
    // 4-pixel margins.
    painter->drawText(nameRect, Qt::AlignCenter,
                      option.fontMetrics.elidedText(index.data().toString(), Qt::ElideMiddle, nameRect.width()));
    const QRect sizeRect(cell.left() + 4, cell.bottom() - kCaptionHeight - 1, cell.width() - 8, kCaptionHeight);
    painter->setPen(kSizeGrey);
    painter->drawText(sizeRect, Qt::AlignCenter, index.data(ResultsModel::SizeTextRole).toString());

    const bool marked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    // The mark is drawn last, over the picture or card, at the same rectangle the view tests for
    // clicks.
    painter->drawPixmap(HotSpot(cell, index).topLeft(), MarkIcon(marked));
    painter->restore();
}

// Static icon mode with uniform sizes lets the list lay out cells without asking each delegate.
// Batched layout handles 2000 items per pass, so large result sets do not block.
ThumbnailView::ThumbnailView(QWidget* parent) : QListView(parent), delegate_(new ThumbnailDelegate(this)) {
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setLayoutMode(QListView::Batched);
    setBatchSize(2000);
    setItemDelegate(delegate_);
    setMouseTracking(true);
    setWordWrap(false);
    setGridSize(ThumbnailDelegate::CellSize());
}

void ThumbnailView::LayoutGrid() {
    const ThumbGrid grid =
        LayoutThumbnailGrid(width(), verticalScrollBar()->sizeHint().width(), ThumbnailDelegate::CellSize().width());
    setSpacing(0);
    // With spacing 0, the gap from LayoutThumbnailGrid, added to the grid width, is the only space
    // between cells.
    setGridSize(ThumbnailDelegate::CellSize() + QSize(grid.gap, 0));
}

void ThumbnailView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    LayoutGrid();
}

void ThumbnailView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid()) {
        // A click outside any thumbnail deselects.
        clearSelection();
        setCurrentIndex(QModelIndex());
        return;
    }
    // The base class handles the press first, so the selection and current item update before a
    // mark toggles.
    QListView::mousePressEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const QRect cell = visualRect(index);
    if (HotSpotAt(event->position().toPoint(), index, cell)) {
        auto* results = qobject_cast<ResultsModel*>(model());
        if (!results) return;
        // The new mark is the opposite of the current check state read from the model.
        results->SetMark(index.row(), index.data(Qt::CheckStateRole).toInt() != Qt::Checked);
        emit markClicked(index.row());
    }
}

bool ThumbnailView::HotSpotAt(QPoint point, const QModelIndex& index, const QRect& cell) const {
    // The grid is wider than the cell by the gap; the cell sits at its left.
    const QRect painted(cell.topLeft(), ThumbnailDelegate::CellSize());
    return ThumbnailDelegate::HotSpot(painted, index).contains(point);
}

void ThumbnailView::mouseMoveEvent(QMouseEvent* event) {
    QListView::mouseMoveEvent(event);
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(point);
    const bool overMark = index.isValid() && HotSpotAt(point, index, visualRect(index));
    // The hand cursor shows only over a mark's hot spot, and the arrow cursor shows elsewhere.
    viewport()->setCursor(overMark ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

}  // namespace vormand::app
