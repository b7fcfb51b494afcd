// SPDX-License-Identifier: GPL-3.0-or-later
// One model over the catalogue's result table, shared by the list, the
// table and the thumbnails. Rows follow the result table; the marks are the
// catalogue entries' Restore fields, so every view shows the same marks.
#pragma once

#include "core/recovery/catalogue.h"

#include <QAbstractTableModel>

#include <functional>
#include <vector>

namespace vormand::app {

class ThumbnailCache;

class ResultsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColName = 0, ColSize = 1, ColFormat = 2, ColumnCount = 3 };
    enum Role {
        EntryRole = Qt::UserRole + 1,  // catalogue index
        SizeTextRole,
        ThumbnailRole,  // QImage when decoded (asks for the decode otherwise)
        ThumbFailedRole,  // the embedded picture could not be decoded, or there is none
    };

    explicit ResultsModel(QObject* parent = nullptr);

    // Shows the catalogue's result table (null: nothing).
    void Reset(Catalogue* catalogue);
    // The result table was sorted: rows move, nothing is decoded again.
    void Reordered();
    // Shows rows worked out elsewhere (RowsAnswer::named and placeOfEntry):
    // as a reorder of the rows shown (reordered) or as new rows.
    void ShowRows(Catalogue* catalogue, std::vector<int> rows, std::vector<int> rowOfEntry, bool reordered);
    Catalogue* Source() const { return catalogue_; }
    void SetThumbnails(ThumbnailCache* cache);

    int EntryAt(int row) const;
    int RowOfEntry(int entry) const;
    void SetMark(int row, bool marked);
    // After a change of every mark.
    void MarksChanged();
    void SetHeaders(const QStringList& headers);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    // A mark changed through the model (a check box, the space key, a mark icon).
    void markToggled(int entry);

private:
    void ReadRows();
    // Moves the rows as the persistent indexes follow.
    void Reorder(const std::function<void()>& readRows);
    void ThumbnailDone(int entry, bool failed);

    Catalogue* catalogue_ = nullptr;
    ThumbnailCache* thumbnails_ = nullptr;
    std::vector<int> rows_;          // catalogue index per row
    std::vector<int> rowOfEntry_;    // row per catalogue index, -1 when not shown
    QStringList headers_;
};

}  // namespace vormand::app
