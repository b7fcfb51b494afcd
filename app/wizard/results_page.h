// The results page in its plain form: the catalogue as a list with a mark
// per file, the found/marked counts and "select all".
#pragma once

#include "app/wizard/page_frame.h"
#include "core/catalogue.h"

class QTreeWidget;
class QPushButton;

namespace vormand::app {

class ResultsPage : public PageFrame {
    Q_OBJECT
public:
    explicit ResultsPage(QWidget* parent = nullptr);

    // Fills the list from the catalogue in its display order; hidden: what
    // the filter left out ("" when nothing).
    void Fill(Catalogue& catalogue, const QString& hidden = QString());
    void Clear();
    // Texts from the string table again, after a language change.
    void Retranslate();
    // Catalogue index of the current row, -1 when none.
    int CurrentEntry() const;
    QTreeWidget* List() const { return list_; }
    // Rows for the preview: their number, the selected one (-1: none), the
    // catalogue index of a row (-1: none); a mark set from outside updates
    // the row, the catalogue and the counts.
    int RowCount() const;
    int CurrentRow() const;
    void SelectRow(int row);
    int EntryOfRow(int row) const;
    void SetEntryMark(int catalogueIndex, bool marked);
    QPushButton* SelectAllButton() const { return selectAll_; }

signals:
    void marksChanged();
    void currentChanged(int catalogueIndex);

private:
    void UpdateCounts();
    void SetAllMarks(bool marked);

    Catalogue* catalogue_ = nullptr;
    QTreeWidget* list_;
    QLabel* counts_;
    QLabel* hidden_;
    QPushButton* selectAll_;
    bool filling_ = false;
};

}  // namespace vormand::app
