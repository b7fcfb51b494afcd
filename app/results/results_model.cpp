// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/results/results_model.h"

#include "app/results/thumbnail_cache.h"
#include "app/results/type_icons.h"
#include "core/recovery/file_naming.h"
#include "core/texts/string_table.h"
#include "core/texts/texts.h"

namespace vormand::app {

ResultsModel::ResultsModel(QObject* parent) : QAbstractTableModel(parent) {}

void ResultsModel::SetThumbnails(ThumbnailCache* cache) {
    thumbnails_ = cache;
    // Each finished or failed decode comes back through ThumbnailDone, so the affected row
    // repaints.
    connect(cache, &ThumbnailCache::decoded, this, &ResultsModel::ThumbnailDone);
}

// ReadRows runs between begin and end of the reset, so views drop every index before rows_ changes
// and read the new rows only afterwards.
void ResultsModel::Reset(Catalogue* catalogue) {
    beginResetModel();
    catalogue_ = catalogue;
    ReadRows();
    endResetModel();
}

void ResultsModel::ReadRows() {
    rows_.clear();
    // rowOfEntry_ covers the whole catalogue, filled with -1, so RowOfEntry answers for entries
    // that are not shown. A null catalogue leaves both vectors empty.
    rowOfEntry_.assign(catalogue_ ? static_cast<size_t>(catalogue_->CatalogueCount()) : 0, -1);
    if (!catalogue_) return;
    const std::vector<int>& shown = catalogue_->ShownRows();
    // The names side by side: a million rows read in a few milliseconds.
    const std::shared_ptr<const RowFacts> facts = catalogue_->Facts();
    rows_.reserve(shown.size());
    for (const int entry : shown) {
        if (entry < 0 || static_cast<size_t>(entry) >= facts->Count()) continue;
        // Rows without a name are not shown.
        if (facts->names[static_cast<size_t>(entry)].isEmpty()) continue;
        // Example: shown {7, 3, 9} where entry 3 has no name gives rows_ {7, 9}, rowOfEntry_[7] =
        // 0, rowOfEntry_[9] = 1 and rowOfEntry_[3] = -1.
        rowOfEntry_[static_cast<size_t>(entry)] = static_cast<int>(rows_.size());
        rows_.push_back(entry);
    }
}

void ResultsModel::Reordered() {
    Reorder([this] { ReadRows(); });
}

void ResultsModel::ShowRows(Catalogue* catalogue, std::vector<int> rows, std::vector<int> rowOfEntry, bool reordered) {
    const auto take = [&] {
        catalogue_ = catalogue;
        rows_ = std::move(rows);
        rowOfEntry_ = std::move(rowOfEntry);
    };
    // Only a reorder of the same catalogue keeps the persistent indexes (selection, current item).
    // A different catalogue or a new row set resets the model.
    if (reordered && catalogue == catalogue_) {
        Reorder(take);
        return;
    }
    beginResetModel();
    take();
    endResetModel();
}

// The catalogue entry behind each persistent index is recorded before readRows changes rows_. Each
// index is then moved to its entry's new row, so the selection follows the file, not the position.
// Example: an index at row 0 on entry 7, after a sort putting entry 7 at row 4, becomes (4, same
// column). An entry no longer shown gets an invalid index.
void ResultsModel::Reorder(const std::function<void()>& readRows) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> entries;
    entries.reserve(static_cast<size_t>(before.size()));
    // This must run before readRows, since EntryAt reads the old rows_.
    for (const QModelIndex& index : before) entries.push_back(EntryAt(index.row()));
    readRows();
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        const int row = RowOfEntry(entries[static_cast<size_t>(i)]);
        after << (row < 0 ? QModelIndex() : index(row, before[i].column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int ResultsModel::EntryAt(int row) const {
    return row >= 0 && static_cast<size_t>(row) < rows_.size() ? rows_[static_cast<size_t>(row)] : -1;
}

int ResultsModel::RowOfEntry(int entry) const {
    return entry >= 0 && static_cast<size_t>(entry) < rowOfEntry_.size() ? rowOfEntry_[static_cast<size_t>(entry)] : -1;
}

// The mark lives in the catalogue entry, so every view over this catalogue sees it. Setting the
// same value again emits nothing.
void ResultsModel::SetMark(int row, bool marked) {
    const int entry = EntryAt(row);
    if (entry < 0) return;
    Restoring& record = catalogue_->Entry(entry);
    if (record.Restore == marked) return;
    record.Restore = marked;
    emit dataChanged(index(row, 0), index(row, 0), {Qt::CheckStateRole});
    emit markToggled(entry);
}

void ResultsModel::MarksChanged() {
    // One dataChanged over all of column 0 is emitted instead of one per row.
    if (!rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::CheckStateRole});
}

void ResultsModel::SetHeaders(const QStringList& headers) {
    headers_ = headers;
    // Announces every column whatever the length of headers_. headerData falls back to the base
    // class for sections beyond it.
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

void ResultsModel::ThumbnailDone(int entry, bool failed) {
    // A failure is also recorded in the catalogue. A row of -1 means the entry is not shown, so
    // nothing is emitted.
    if (failed && catalogue_) catalogue_->MarkPreviewFailed(entry);
    const int row = RowOfEntry(entry);
    if (row >= 0) emit dataChanged(index(row, 0), index(row, 0), {ThumbnailRole, ThumbFailedRole});
}

int ResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ResultsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
    const int entry = EntryAt(index.row());
    // Rows outside rows_ give -1 and so an empty value for every role.
    if (entry < 0 || !catalogue_) return {};
    const Restoring& record = catalogue_->Entries()[static_cast<size_t>(entry)];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        switch (index.column()) {
        case ColName: return VisibleName(record.FileName);
        case ColSize: return SizeToText(record.FileSize);
        // The format column shows the catalogue's extension text for the entry. The thumbnail
        // delegate reads the type icon's extension from this column.
        case ColFormat: return catalogue_->RowText(entry, kColExt);
        }
        return {};
    case Qt::ToolTipRole: {
        // What the bytes are: a photo that does not decode, a file read from
        // pieces (wrong bytes where the join is wrong), one still on the card,
        // one over sectors an image's map says were never read.
        const auto text = [](const char* key, const char* fallback) {
            // The localized text if the table has the key, otherwise the built-in text.
            return Localization::Instance()
                .FormText(QStringLiteral("MainForm"), QString::fromLatin1(key))
                .value_or(QString::fromUtf8(fallback));
        };
        QStringList notes;
        // Damaged and joined exclude each other, damaged first. The other notes can add to either
        // and are joined with "; ".
        if (record.record.damaged) notes << text("MainForm.ResultsPage.Damaged", "Повреждён");
        else if (record.record.joined) notes << text("MainForm.ResultsPage.Joined", "Собран из частей");
        if (record.record.onVolume) notes << text("MainForm.ResultsPage.OnVolume", "Есть на карте");
        // Zeros stand where an image's map says the card could not be read.
        if (record.record.unreadSectors)
            notes << text("MainForm.ResultsPage.UnreadSectors", "Задевает секторы, которые не удалось прочитать: там нули");
        if (notes.isEmpty()) return {};
        return notes.join(QStringLiteral("; "));
    }
    case Qt::DecorationRole:
        if (index.column() == ColName) return TypeIconFor(record.FileExt, 24);
        return {};
    case Qt::CheckStateRole:
        if (index.column() == ColName) return record.Restore ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == ColSize) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case EntryRole: return entry;
    case SizeTextRole: return SizeToText(record.FileSize);
    case ThumbnailRole:
        // Only EXIF entries have an embedded picture. On a miss Get queues the decode, so merely
        // painting a row starts it.
        if (!thumbnails_ || !record.IsEXIF) return {};
        return thumbnails_->Get(entry);
    // True at once for non-EXIF entries, without asking the cache.
    case ThumbFailedRole: return !record.IsEXIF || (thumbnails_ && thumbnails_->Failed(entry));
    }
    return {};
}

bool ResultsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || index.column() != ColName || EntryAt(index.row()) < 0) return false;
    // Any value other than Qt::Checked, a partial check included, clears the mark.
    SetMark(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags ResultsModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == ColName) flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < headers_.size())
        return headers_[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

}  // namespace vormand::app
