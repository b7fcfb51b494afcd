// SPDX-License-Identifier: GPL-3.0-or-later
// The results page: the catalogue as a list, a table or large thumbnails
// (one model, one view visible), sorting with a direction, the search box,
// the filter caption with its reset, the marks and their counts.
#pragma once

#include "app/wizard/page_frame.h"
#include "core/recovery/catalogue.h"
#include "core/recovery/scan.h"
#include "core/support/background_work.h"

#include <QPointer>

class QAbstractItemView;
class QActionGroup;
class QLineEdit;
class QListView;
class QMenu;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;
class QTreeView;
class QFrame;

namespace vormand::app {

class ResultsModel;
class ThumbnailCache;
class ThumbnailView;

class ResultsPage : public PageFrame {
    Q_OBJECT
public:
    explicit ResultsPage(QWidget* parent = nullptr);

    // A scan's (or a refilter's) catalogue: the view, sort and direction the
    // outcome asks for, the search cleared, the bad-filter notice, what the
    // filter hid ("" when nothing) and the filter caption.
    void ShowScan(Catalogue& catalogue, const ScanOutcome& outcome, const QString& hidden,
                  const QString& filterCaption);
    // The catalogue as it stands, in the chosen view and order.
    void Fill(Catalogue& catalogue, const QString& hidden = QString());
    void Clear();
    // Texts from the string table again, after a language change.
    void Retranslate();

    // Catalogue index of the selected file (PreviewIndex), -1 when none.
    int CurrentEntry() const;
    // The visible view.
    QAbstractItemView* List() const;
    // Rows for the preview: their number, the selected one (-1: none), the
    // catalogue index of a row (-1: none); a mark set from outside updates
    // the row, the catalogue and the counts.
    int RowCount() const;
    int CurrentRow() const;
    void SelectRow(int row);
    int EntryOfRow(int row) const;
    void SetEntryMark(int catalogueIndex, bool marked);

    // Chosen view, sort and direction (they persist across scans and runs).
    ResultsView View() const { return view_; }
    SortOrder Sort() const { return sort_; }
    bool Descending() const { return descending_; }
    void ChooseView(ResultsView view);
    void ChooseSort(SortOrder sort);
    void SetDescending(bool descending);
    void SetFilterCaption(const QString& caption);
    void SetBadFilter(bool shown);
    // The please-wait overlay while the catalogue is rebuilt (more than 50 entries).
    void ShowWaiting(int entries);
    // Thumbnails stop painting while a scan is being cancelled.
    void SetPaused(bool paused);

    void SelectAllFiles();
    void DeselectAllFiles();

    // The parts tests and the screenshot tour drive.
    ResultsModel* Model() const { return model_; }
    ThumbnailCache* Thumbnails() const { return thumbnails_; }
    QListView* ListView() const { return list_; }
    QTreeView* TableView() const { return table_; }
    ThumbnailView* ThumbView() const { return thumbs_; }
    QLineEdit* SearchEdit() const { return search_; }
    QToolButton* ClearSearchButton() const { return clearSearch_; }
    QTimer* SearchTimer() const { return searchTimer_; }
    QLabel* CountsLabel() const { return counts_; }
    QLabel* CheckedLabel() const { return checked_; }
    QLabel* ViewLabel() const { return viewLabel_; }
    QLabel* SortLabel() const { return sortLabel_; }
    QLabel* FilterLabel() const { return filterLabel_; }
    QToolButton* ResetFilterButton() const { return resetFilter_; }
    QToolButton* DirectionButton() const { return direction_; }
    QFrame* BadFilterPanel() const { return badFilter_; }
    QFrame* FullScanHint() const { return fullScanHint_; }
    QPushButton* FullScanLink() const { return fullScanLink_; }
    QLabel* BadFilterLink() const { return badFilterLink_; }
    QLabel* Overlay() const { return overlay_; }
    QMenu* ViewMenu() const { return viewMenu_; }
    QMenu* SortMenu() const { return sortMenu_; }
    // Runs the search now, as the timer does when it fires.
    void SearchTimerFired();
    // Sorting, searching and filling over more rows than this run off the
    // window's thread; the newest request wins.
    void SetBackgroundAbove(int rows) { backgroundAbove_ = rows; }
    // Rows are being worked out; the indicator says so.
    bool RowsPending() const { return rowsPending_; }
    QProgressBar* BusyIndicator() const { return busy_; }

signals:
    void marksChanged();
    void currentChanged(int catalogueIndex);
    // A double-click on a file: the preview starts there.
    void previewRequested(int catalogueIndex);
    // A click on the filter caption, and the reset (button or link).
    void filterRequested();
    void filterResetRequested();
    // The link of the full-scan hint.
    void fullScanRequested();
    // Rows asked for are shown (at once or once worked out off the thread).
    void rowsShown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* MakeLink(const QString& name, const QString& text);
    // A link's click, from the mouse, the keyboard or a screen reader.
    void ActivateLink(QLabel* label);
    void BuildViews(QVBoxLayout* area);
    void NameButtons();
    void ShowVisibleView(bool refill);
    // The view's caption and menu check, for the view chosen.
    void ShowViewChoice();
    void ApplySort();
    enum class RowsWork { Fill, Sort, Search, ResetSearch };
    // Works the query out, here or off the thread; ShowRows shows the answer.
    void RequestRows(RowsQuery query, RowsWork work);
    // later: the answer came from the work off the thread.
    void ShowRows(RowsAnswer answer, bool later);
    void SetRowsPending(bool pending, RowsWork work = RowsWork::Sort);
    void SizeTableColumns();
    void UpdateCounts();
    void SetAllMarks(bool marked);
    void SearchChanged(const QString& text);
    void CleanSearchEdit(bool update);
    void ShowOverlay(const QString& text);
    void HideOverlay();
    void SelectionChanged();
    void SetViewChooserEnabled(bool enabled);
    QString ViewCaption(ResultsView view) const;
    QString SortCaption(SortOrder sort) const;

    Catalogue* catalogue_ = nullptr;
    ResultsModel* model_;
    ThumbnailCache* thumbnails_;
    ResultsView view_ = ResultsView::List;
    SortOrder sort_ = SortOrder::ByName;
    bool descending_ = false;
    bool viewChooserEnabled_ = true;

    QWidget* area_ = nullptr;
    QListView* list_ = nullptr;
    QTreeView* table_ = nullptr;
    ThumbnailView* thumbs_ = nullptr;
    QLabel* overlay_ = nullptr;
    QLabel* counts_;
    QLabel* checked_;
    QLabel* hidden_;
    QLabel* viewLabel_;
    QLabel* sortLabel_;
    QLabel* filterLabel_;
    QToolButton* resetFilter_;
    QToolButton* direction_;
    QLineEdit* search_;
    QToolButton* clearSearch_;
    QTimer* searchTimer_;
    QTimer* resortTimer_;
    QFrame* badFilter_;
    QLabel* badFilterLink_;
    QFrame* fullScanHint_;
    QPushButton* fullScanLink_;
    QMenu* viewMenu_;
    QMenu* sortMenu_;
    QActionGroup* viewGroup_;
    QActionGroup* sortGroup_;
    bool noFilter_ = true;

    QProgressBar* busy_;
    int backgroundAbove_ = 20000;
    // The newest request; an answer to an older one is dropped.
    quint64 rowsRequest_ = 0;
    bool rowsPending_ = false;
    RowsQuery pendingQuery_;  // without its facts
    // What the answer shown next must also do: reset the model (the rows
    // changed, not only their order), measure the names, report the search.
    bool resetPending_ = false;
    bool measurePending_ = false;
    bool searchPending_ = false;
    bool searchBlank_ = false;
    int searchCaret_ = 0;
    int searchCurrent_ = -1;
    std::vector<int> longestShown_;  // rows of the longest names shown
    // Last: its jobs end before the page's members go.
    BackgroundWork rowsWork_;
};

}  // namespace vormand::app
