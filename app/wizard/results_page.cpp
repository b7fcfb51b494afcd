// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/wizard/results_page.h"

#include "app/controls/skin.h"
#include "app/results/results_model.h"
#include "app/controls/hidden_rows.h"
#include "app/results/choice_selection.h"
#include "app/results/link_label.h"
#include "app/results/thumbnail_cache.h"
#include "app/results/thumbnail_view.h"
#include "core/wizard/results_rules.h"
#include "core/texts/string_table.h"
#include "core/texts/texts.h"

#include <QAccessible>
#include <QActionGroup>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

namespace vormand::app {

using namespace Qt::StringLiterals;

namespace {
// The search starts this long after the last change of the text, because the single-shot timer is
// restarted on every keystroke.
constexpr int kSearchDelayMs = 500;
// The icon size of the list and table rows, and also the floor of a list grid cell's height in
// ShowVisibleView.
constexpr int kListIcon = 24;
const QString kLinkStyle = u"QLabel { color: rgb(0,128,192); text-decoration: underline; }"_s;
const QString kLinkHoverStyle = u"QLabel { color: rgb(0,67,100); text-decoration: underline; }"_s;
const QString kListBackground = u"background-color: #E1E1E1;"_s;

// Keeps the mouse wheel and the painting cheap while long work runs.
class WaitCursor {
public:
    // The destructor pops the override cursor, so a scope that returns early still restores the
    // cursor.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};
// Texts the page sets from code, by a key of the window's language-file
// section; the built-in Russian otherwise.
QString PageText(const QString& key, const QString& builtIn) {
    // FormText yields an optional; value_or falls back to the built-in text when the language file
    // has no such key. For example, PageText("ViewList", …) looks up
    // "MainForm.ResultsPage.ViewList" in the MainForm section.
    return Localization::Instance().FormText(u"MainForm"_s, u"MainForm.ResultsPage."_s + key).value_or(builtIn);
}

}  // namespace

// The page is built top to bottom: counts row, view/sort/filter/search bar, the two notice panels,
// the views and the hidden-files hint. Menus and timers come after that, and the constructor ends
// by choosing the List view and the name order.
ResultsPage::ResultsPage(QWidget* parent)
    : PageFrame(u"PageResults"_s, u"LabelResults"_s, u"Найденные файлы"_s, parent),
      model_(new ResultsModel(this)),
      thumbnails_(new ThumbnailCache(this)),
      rowsWork_(this, BackgroundWork::AtEnd::Wait, "results-rows") {
    // The model gets the cache so rows can show decoded pictures, and the cache decodes to the
    // thumbnail delegate's picture box.
    model_->SetThumbnails(thumbnails_);
    thumbnails_->SetBoxSize(ThumbnailDelegate::PictureBox());

    // Counts and select-all.
    auto* top = new QHBoxLayout;
    counts_ = MakeLabel(u"LabelSearchResult"_s, QString(), "SUBTITLE", this);
    top->addWidget(counts_, 1);
    // Rows being sorted or searched off the window's thread: the page still
    // answers, and says (to the eye and to a screen reader) that they come.
    busy_ = new QProgressBar(this);
    busy_->setObjectName(u"ProgressRows"_s);
    // A range of 0 to 0 turns the bar into Qt's busy indicator with no percentage.
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setMaximumWidth(120);
    // SetRowsPending shows the bar only while rows are being worked out in the background.
    busy_->setVisible(false);
    top->addWidget(busy_);
    // UpdateCounts later switches this caption to the uncheck text whenever every shown row is
    // marked.
    checked_ = MakeLink(u"LabelChecked"_s, Str(StringId::CAPTION_CHECK_ON));
    top->addWidget(checked_);
    Body()->addLayout(top);

    // View, sort, filter and search.
    auto* bar = new QHBoxLayout;
    bar->setSpacing(6);
    bar->addWidget(MakeLabel(u"LabelViewTitle"_s, u"Вид:"_s, nullptr, this));
    // The text starts empty; ShowViewChoice fills it from the view actually shown.
    viewLabel_ = MakeLink(u"LabelView"_s, QString());
    bar->addWidget(viewLabel_);
    bar->addSpacing(12);
    bar->addWidget(MakeLabel(u"LabelSortTitle"_s, u"Сортировка:"_s, nullptr, this));
    sortLabel_ = MakeLink(u"LabelSort"_s, QString());
    bar->addWidget(sortLabel_);
    direction_ = new QToolButton(this);
    direction_->setObjectName(u"ButtonDirection"_s);
    direction_->setToolTip(u"Направление сортировки"_s);
    direction_->setAccessibleName(direction_->toolTip());
    direction_->setAutoRaise(true);
    // An up arrow means ascending; SetDescending swaps it to a down arrow.
    direction_->setArrowType(Qt::UpArrow);
    bar->addWidget(direction_);
    bar->addSpacing(12);
    bar->addWidget(MakeLabel(u"LabelFiltrTitle"_s, u"Фильтр:"_s, nullptr, this));
    // SetFilterCaption later fixes this label's width and elides long captions.
    filterLabel_ = MakeLink(u"LabelFiltr"_s, Str(StringId::CAPTION_ALL_FILTR));
    bar->addWidget(filterLabel_);
    resetFilter_ = new QToolButton(this);
    resetFilter_->setObjectName(u"ButtonResetFiltr"_s);
    resetFilter_->setText(u"Сбросить"_s);
    SetSkinSection(resetFilter_, u"BUTTON_SMALL"_s);
    resetFilter_->setToolTip(u"Показать все файлы"_s);
    resetFilter_->setAccessibleName(resetFilter_->toolTip());
    // SetFilterCaption shows this button only while a real filter is set.
    resetFilter_->setVisible(false);
    bar->addWidget(resetFilter_);
    bar->addStretch(1);
    search_ = new QLineEdit(this);
    search_->setObjectName(u"EditSearchText"_s);
    search_->setPlaceholderText(u"Поиск по имени файла"_s);
    search_->setAccessibleName(search_->placeholderText());
    search_->setMinimumWidth(180);
    bar->addWidget(search_);
    clearSearch_ = new QToolButton(this);
    clearSearch_->setObjectName(u"BtnClearCearch"_s);
    clearSearch_->setText(u"✕"_s);
    clearSearch_->setToolTip(u"Сбросить поиск"_s);
    clearSearch_->setAccessibleName(clearSearch_->toolTip());
    clearSearch_->setAutoRaise(true);
    // SearchChanged shows this button only while the text has a non-blank character.
    clearSearch_->setVisible(false);
    bar->addWidget(clearSearch_);
    Body()->addLayout(bar);

    // The notice of a filter that left nothing.
    badFilter_ = new QFrame(this);
    badFilter_->setObjectName(u"PanelBadFilter"_s);
    SetSkinSection(badFilter_, u"PANEL"_s);
    auto* badLayout = new QHBoxLayout(badFilter_);
    badLayout->addWidget(MakeLabel(u"LabelBadFilter"_s, u"Фильтрация: файлов не найдено"_s, nullptr, badFilter_));
    badFilterLink_ = MakeLink(u"LabelResetFilter"_s, u"Сбросить фильтр"_s);
    // The link is reparented into the panel, so hiding the panel also hides the link. The page's
    // event filter and activation set up by MakeLink stay in place.
    badFilterLink_->setParent(badFilter_);
    badLayout->addWidget(badFilterLink_);
    badLayout->addStretch(1);
    badFilter_->setVisible(false);
    Body()->addWidget(badFilter_);

    // After a fast scan of a FAT volume: the full scan may find more.
    fullScanHint_ = new QFrame(this);
    fullScanHint_->setObjectName(u"PanelFullScanBack"_s);
    SetSkinSection(fullScanHint_, u"PANEL"_s);
    auto* hintLayout = new QHBoxLayout(fullScanHint_);
    hintLayout->addWidget(MakeLabel(u"LabelFullScanHint"_s, u"Нашли мало файлов? Попробуйте"_s, nullptr, fullScanHint_));
    // A button, not a clickable label: the keyboard and assistive tools reach it.
    fullScanLink_ = new QPushButton(u"полный анализ диска..."_s, fullScanHint_);
    fullScanLink_->setObjectName(u"LabelFullScanLink"_s);
    fullScanLink_->setFlat(true);
    fullScanLink_->setCursor(Qt::PointingHandCursor);
    fullScanLink_->setStyleSheet(u"QPushButton { border: none; padding: 0; min-height: 0; min-width: 0;"
                                 u" background: transparent; color: rgb(0, 128, 192); text-decoration: underline; }"_s);
    hintLayout->addWidget(fullScanLink_);
    hintLayout->addStretch(1);
    fullScanHint_->setVisible(false);
    Body()->addWidget(fullScanHint_);
    // The click is forwarded as the page's own fullScanRequested signal; the page does nothing
    // else with it.
    connect(fullScanLink_, &QPushButton::clicked, this, &ResultsPage::fullScanRequested);

    auto* area = new QVBoxLayout;
    area->setContentsMargins(0, 0, 0, 0);
    // The views go into area_, and the stretch of 1 gives them all the height the other rows
    // leave.
    BuildViews(area);
    Body()->addLayout(area, 1);
    // Fill shows this hint only when the text it gets is non-empty.
    hidden_ = MakeLabel(u"LabelHiddenFiles"_s, QString(), "HINT", this);
    hidden_->setVisible(false);
    Body()->addWidget(hidden_);

    // Menus of the view and sort labels.
    viewMenu_ = new QMenu(this);
    viewMenu_->setObjectName(u"PopupMenuView"_s);
    viewGroup_ = new QActionGroup(this);
    // Each action's data holds the enum value; ShowViewChoice compares against it to check the
    // right action.
    const std::pair<ResultsView, const char*> views[] = {
        {ResultsView::List, "PItem_List"}, {ResultsView::Table, "PItem_Table"}, {ResultsView::LargeIcons, "PItem_Icons"}};
    for (const auto& [view, name] : views) {
        QAction* action = viewMenu_->addAction(ViewCaption(view));
        action->setObjectName(QString::fromLatin1(name));
        action->setCheckable(true);
        action->setData(static_cast<int>(view));
        viewGroup_->addAction(action);
        connect(action, &QAction::triggered, this, [this, view] { ChooseView(view); });
    }
    sortMenu_ = new QMenu(this);
    sortMenu_->setObjectName(u"PopupMenuSort"_s);
    sortGroup_ = new QActionGroup(this);
    const std::pair<SortOrder, const char*> sorts[] = {{SortOrder::ByName, "PItem_ByName"},
                                                       {SortOrder::ByFormat, "PItem_ByFormat"},
                                                       {SortOrder::BySize, "PItem_BySize"},
                                                       {SortOrder::ByPreview, "PItem_ByAdaptive"}};
    for (const auto& [sort, name] : sorts) {
        QAction* action = sortMenu_->addAction(SortCaption(sort));
        action->setObjectName(QString::fromLatin1(name));
        action->setCheckable(true);
        action->setData(static_cast<int>(sort));
        sortGroup_->addAction(action);
        // ChooseSort asks for new rows only when the order really changes, so picking the current
        // order only refreshes captions.
        connect(action, &QAction::triggered, this, [this, sort] { ChooseSort(sort); });
    }

    searchTimer_ = new QTimer(this);
    searchTimer_->setObjectName(u"TimerSearchReslt"_s);
    // Example: typing "abc" quickly restarts the timer three times, so one search runs 500 ms
    // after the "c".
    searchTimer_->setSingleShot(true);
    searchTimer_->setInterval(kSearchDelayMs);
    connect(searchTimer_, &QTimer::timeout, this, &ResultsPage::SearchTimerFired);
    connect(search_, &QLineEdit::textChanged, this, &ResultsPage::SearchChanged);
    // The text is cleared, all rows are requested, and focus goes back to the edit so typing can
    // continue.
    connect(clearSearch_, &QToolButton::clicked, this, [this] {
        CleanSearchEdit(true);
        HideOverlay();
        search_->setFocus();
    });
    // A direction toggle always asks for new rows, even though the sort order itself is unchanged.
    connect(direction_, &QToolButton::clicked, this, [this] {
        SetDescending(!descending_);
        ApplySort();
    });
    connect(resetFilter_, &QToolButton::clicked, this, &ResultsPage::filterResetRequested);
    // A picture that fails to decode belongs after the decoded ones in the
    // preview order: sorted again once the failures of a moment are in.
    resortTimer_ = new QTimer(this);
    resortTimer_->setSingleShot(true);
    // Each failed decode restarts this timer. A burst of failures therefore causes a single
    // resort, 300 ms after the last one.
    resortTimer_->setInterval(300);
    connect(resortTimer_, &QTimer::timeout, this, [this] {
        if (sort_ == SortOrder::ByPreview) ApplySort();
    });
    connect(thumbnails_, &ThumbnailCache::decoded, this, [this](int, bool failed) {
        // Successful decodes and any order other than preview never trigger a resort.
        if (failed && sort_ == SortOrder::ByPreview) resortTimer_->start();
    });
    // A mark toggled through a view refreshes the counts and the select-all caption, and tells the
    // owner.
    connect(model_, &ResultsModel::markToggled, this, [this] {
        UpdateCounts();
        emit marksChanged();
    });

    // With no catalogue yet, ApplySort returns at once. These calls only set the captions, the
    // checked actions and which view is visible.
    ChooseView(ResultsView::List);
    ChooseSort(SortOrder::ByName);
    Retranslate();
}

// Each of the five link labels made here is watched by eventFilter for its hover style. Its
// activation goes to ActivateLink, which acts on which label it is.
QLabel* ResultsPage::MakeLink(const QString& name, const QString& text) {
    auto* label = new LinkLabel(text, this);
    label->setObjectName(name);
    label->setStyleSheet(kLinkStyle);
    label->setAccessibleName(text);
    label->installEventFilter(this);
    connect(label, &LinkLabel::activated, this, [this, label] { ActivateLink(label); });
    return label;
}

void ResultsPage::BuildViews(QVBoxLayout* area) {
    area_ = new QWidget(this);
    area_->setObjectName(u"PanelResults"_s);
    auto* layout = new QVBoxLayout(area_);
    layout->setContentsMargins(0, 0, 0, 0);

    // Top-to-bottom flow with wrapping fills columns downward, then across. Uniform item sizes and
    // batched layout of 5000 items at a time cut the layout cost of large catalogues.
    list_ = new QListView(area_);
    list_->setObjectName(u"ListViewFiles"_s);
    list_->setViewMode(QListView::ListMode);
    list_->setFlow(QListView::TopToBottom);
    list_->setWrapping(true);
    list_->setResizeMode(QListView::Adjust);
    list_->setUniformItemSizes(true);
    list_->setLayoutMode(QListView::Batched);
    list_->setBatchSize(5000);
    list_->setStyleSheet(u"QListView { "_s + kListBackground + u" }"_s);
    list_->setIconSize(QSize(kListIcon, kListIcon));

    // The tree view has no root decoration and no expansion, so it works as a flat list with
    // several columns.
    table_ = new QTreeView(area_);
    table_->setObjectName(u"ListViewFilesReport"_s);
    table_->setRootIsDecorated(false);
    table_->setUniformRowHeights(true);
    table_->setItemsExpandable(false);
    table_->setStyleSheet(u"QTreeView { "_s + kListBackground + u" }"_s);
    table_->setIconSize(QSize(kListIcon, kListIcon));

    thumbs_ = new ThumbnailView(area_);
    thumbs_->setObjectName(u"BrowserSlides"_s);

    // All three views share one model, but each has its own selection model. ShowVisibleView
    // clears all three selections when the view changes.
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(list_), static_cast<QAbstractItemView*>(table_),
                                    static_cast<QAbstractItemView*>(thumbs_)}) {
        view->setAccessibleName(u"Найденные файлы"_s);
        view->setModel(model_);
        // The accessible Toggle marks the file, as Space and the mark icon do.
        connect(ChoiceSelection::Install(view, true), &ChoiceSelection::toggleRequested, this,
                [this](const QModelIndex& index) {
                    // The new mark is the opposite of the name column's check state: a checked row
                    // gets unmarked, and any other state gets marked.
                    model_->SetMark(index.row(), index.siblingAtColumn(ResultsModel::ColName)
                                                         .data(Qt::CheckStateRole)
                                                         .toInt() != Qt::Checked);
                });
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        view->installEventFilter(this);
        HideRowsWhileHidden(view);
        layout->addWidget(view);
        // Both a selection change and a current-index change send currentChanged with the entry
        // from CurrentEntry.
        connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                &ResultsPage::SelectionChanged);
        connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this,
                &ResultsPage::SelectionChanged);
        connect(view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
            // EntryAt can give a negative value; no preview is asked for then.
            const int entry = model_->EntryAt(index.row());
            if (entry >= 0) emit previewRequested(entry);
        });
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& at) {
            // The menu lives on the stack: exec blocks until it closes, and the menu is destroyed
            // when the lambda ends.
            QMenu menu(this);
            menu.addAction(PageText(u"MenuSelectAll"_s, u"Выбрать все файлы"_s), this, &ResultsPage::SelectAllFiles);
            menu.addAction(PageText(u"MenuDeselectAll"_s, u"Снять все отметки"_s), this, &ResultsPage::DeselectAllFiles);
            menu.exec(view->viewport()->mapToGlobal(at));
        });
    }
    // The list and the thumbnails show only the name column of the shared model.
    list_->setModelColumn(ResultsModel::ColName);
    thumbs_->setModelColumn(ResultsModel::ColName);
    // The last column takes the rest of the width, so the header and a
    // selected row reach the right edge.
    table_->header()->setStretchLastSection(true);
    // A click on a thumbnail's mark icon refreshes the counts directly.
    connect(thumbs_, &ThumbnailView::markClicked, this, [this] { UpdateCounts(); });

    // The overlay is a child of area_ but is not in its layout, so it floats over the views.
    // ShowOverlay and eventFilter size it to area_.
    overlay_ = new QLabel(area_);
    overlay_->setObjectName(u"PanelUpdateFilters"_s);
    overlay_->setAlignment(Qt::AlignCenter);
    overlay_->setStyleSheet(u"QLabel { background: rgba(255,255,255,220); color: #404040; font-size: 15px; }"_s);
    overlay_->setVisible(false);
    area->addWidget(area_, 1);
}

// ---------------------------------------------------------------- filling

void ResultsPage::ShowScan(Catalogue& catalogue, const ScanOutcome& outcome, const QString& hidden,
                           const QString& filterCaption) {
    catalogue_ = &catalogue;
    NameButtons();
    CleanSearchEdit(false);
    HideOverlay();
    const ScanPresentation& presentation = outcome.presentation;
    // The preview order and large icons are forced only when the scan asks for them and thumbnails
    // are offered for this many entries. The direction is reset to ascending first. view_ and
    // sort_ are set directly here and take effect in Fill.
    if (presentation.switchToPreviewOrder && ThumbnailsOffered(catalogue.CatalogueCount())) {
        SetDescending(false);
        view_ = ResultsView::LargeIcons;
        sort_ = SortOrder::ByPreview;
    }
    // The view chooser stays enabled only when the scan allows it and thumbnails are offered.
    SetViewChooserEnabled(presentation.viewChooserEnabled && ThumbnailsOffered(catalogue.CatalogueCount()));
    SetFilterCaption(filterCaption);
    SetBadFilter(outcome.showBadFilter);
    fullScanHint_->setVisible(presentation.showFullScanHint);
    Fill(catalogue, hidden);
}

void ResultsPage::Fill(Catalogue& catalogue, const QString& hidden) {
    catalogue_ = &catalogue;
    hidden_->setText(hidden);
    hidden_->setVisible(!hidden.isEmpty());
    // The cache now refers to the new catalogue before any of its rows are shown.
    thumbnails_->Reset(&catalogue);
    // Fill can only disable the view chooser here; only ShowScan enables it.
    if (!ThumbnailsOffered(catalogue.CatalogueCount())) SetViewChooserEnabled(false);
    // Nothing of an older catalogue stays shown while this one's rows come.
    model_->Reset(nullptr);
    ShowViewChoice();
    // sort_ is passed back in, so ChooseSort sees no change and only refreshes its captions. The
    // rows come from the request below, whose Fill flags also reset the model and measure the list
    // grid.
    ChooseSort(sort_);
    RequestRows(catalogue.SortQuery(sort_, descending_), RowsWork::Fill);
    UpdateCounts();
}

void ResultsPage::Clear() {
    // The answer to a request made for this catalogue is not wanted any more.
    ++rowsRequest_;
    rowsWork_.Cancel();
    pendingQuery_ = {};
    longestShown_.clear();
    SetRowsPending(false);
    CleanSearchEdit(false);
    thumbnails_->Reset(nullptr);
    model_->Reset(nullptr);
    // From here on, every method that checks catalogue_ does nothing until the next Fill or
    // ShowScan.
    catalogue_ = nullptr;
    counts_->clear();
    HideOverlay();
    SetBadFilter(false);
    fullScanHint_->setVisible(false);
    hidden_->setVisible(false);
    // The owner is told the current entry again now that the rows are gone.
    SelectionChanged();
}

void ResultsPage::ShowVisibleView(bool refill) {
    // Without a catalogue the count is 0. EffectiveView decides the view shown for that count,
    // which may differ from view_.
    const int count = catalogue_ ? catalogue_->CatalogueCount() : 0;
    const ResultsView shown = EffectiveView(view_, count);
    // Painting is off while the views are swapped, so no in-between state is drawn; it is turned
    // back on below.
    setUpdatesEnabled(false);
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(list_), static_cast<QAbstractItemView*>(table_),
                                    static_cast<QAbstractItemView*>(thumbs_)})
        view->clearSelection();
    list_->setVisible(shown == ResultsView::List);
    table_->setVisible(shown == ResultsView::Table);
    thumbs_->setVisible(shown == ResultsView::LargeIcons);
    // The list grid is measured only on a refill, that is after a Fill or a view choice.
    // longestShown_ comes with each rows answer.
    if (shown == ResultsView::List && refill) {
        // Columns as wide as the widest name and room for the box and icon.
        const QFontMetrics metrics(list_->font());
        // Measuring every name of a large catalogue costs more than the
        // rest of the fill; the widest is among the longest ones, which
        // come with the rows (RowsAnswer::longestNames).
        int widest = 0;
        if (catalogue_) {
            const std::shared_ptr<const RowFacts> facts = catalogue_->Facts();
            // Entries at or beyond the facts' count are skipped, so a stale index never reads past
            // the names.
            for (const int entry : longestShown_)
                if (static_cast<size_t>(entry) < facts->Count())
                    widest = std::max(widest, metrics.horizontalAdvance(facts->names[static_cast<size_t>(entry)]));
        }
        // Example: the widest name is 220 px and the font height is 16, so the grid becomes 300 ×
        // 30, because max(16, 24) + 6 = 30.
        list_->setGridSize(QSize(widest + 80, std::max(metrics.height(), kListIcon) + 6));
    } else if (shown == ResultsView::Table) {
        SizeTableColumns();
    } else if (shown == ResultsView::LargeIcons) {
        thumbs_->LayoutGrid();
    }
    setUpdatesEnabled(true);
    SelectionChanged();
}

void ResultsPage::SizeTableColumns() {
    // The width has a floor of 400. The name column gets two thirds, and size and format get an
    // eighth each. Example: a table 300 wide counts as 400, giving 267, 50 and 50; the last
    // section stretches over the rest.
    const int width = std::max(table_->width(), 400);
    table_->setColumnWidth(ResultsModel::ColName, width - width / 3);
    table_->setColumnWidth(ResultsModel::ColSize, width / 8);
    table_->setColumnWidth(ResultsModel::ColFormat, width / 8);
}

QAbstractItemView* ResultsPage::List() const {
    // isVisibleTo(this) answers even while the page itself is hidden; the list is the fallback.
    if (table_->isVisibleTo(this)) return table_;
    if (thumbs_->isVisibleTo(this)) return thumbs_;
    return list_;
}

// ---------------------------------------------------------------- view and sort

void ResultsPage::ShowViewChoice() {
    const ResultsView shown = EffectiveView(view_, catalogue_ ? catalogue_->CatalogueCount() : 0);
    // The checked action and the caption follow the view actually shown, not view_.
    for (QAction* action : viewGroup_->actions()) action->setChecked(action->data().toInt() == static_cast<int>(shown));
    viewLabel_->setText(ViewCaption(shown));
    viewLabel_->setAccessibleName(viewLabel_->text());
}

QString ResultsPage::ViewCaption(ResultsView view) const {
    switch (view) {
    case ResultsView::List: return PageText(u"ViewList"_s, u"Список"_s);
    case ResultsView::Table: return PageText(u"ViewTable"_s, u"Таблица"_s);
    case ResultsView::LargeIcons: return PageText(u"ViewLargeIcons"_s, u"Крупные значки"_s);
    }
    return {};
}

QString ResultsPage::SortCaption(SortOrder sort) const {
    switch (sort) {
    case SortOrder::ByName: return PageText(u"SortByName"_s, u"По имени файла"_s);
    case SortOrder::ByFormat: return PageText(u"SortByFormat"_s, u"По формату"_s);
    case SortOrder::BySize: return PageText(u"SortBySize"_s, u"По размеру"_s);
    case SortOrder::ByPreview: return PageText(u"SortByPreview"_s, u"По файлам с превью"_s);
    }
    return {};
}

void ResultsPage::ChooseView(ResultsView view) {
    // view_ keeps the choice even when EffectiveView shows another view for the current count.
    view_ = view;
    ShowViewChoice();
    WaitCursor wait;
    ShowVisibleView(true);
}

void ResultsPage::ChooseSort(SortOrder sort) {
    // The change is judged before sort_ is overwritten.
    const bool changed = sort != sort_;
    sort_ = sort;
    for (QAction* action : sortGroup_->actions()) action->setChecked(action->data().toInt() == static_cast<int>(sort));
    sortLabel_->setText(SortCaption(sort));
    sortLabel_->setAccessibleName(sortLabel_->text());
    if (changed) ApplySort();
}

void ResultsPage::SetDescending(bool descending) {
    descending_ = descending;
    direction_->setArrowType(descending ? Qt::DownArrow : Qt::UpArrow);
    // The accessible name of the direction button names the new direction.
    NameButtons();
}

void ResultsPage::NameButtons() {
    // The arrow alone says nothing to a screen reader; the names follow the
    // hints in the language shown.
    direction_->setAccessibleName(direction_->toolTip() + u": "_s +
                                  (descending_ ? PageText(u"SortDescending"_s, u"по убыванию"_s)
                                               : PageText(u"SortAscending"_s, u"по возрастанию"_s)));
    resetFilter_->setAccessibleName(resetFilter_->toolTip());
    clearSearch_->setAccessibleName(clearSearch_->toolTip());
}

void ResultsPage::ApplySort() {
    // An absent or empty catalogue has nothing to sort.
    if (!catalogue_ || catalogue_->CatalogueCount() == 0) return;
    RowsQuery query = catalogue_->SortQuery(sort_, descending_);
    // Example: a pending search query sorted by name, then a pick of BySize. The new query keeps
    // the pending source, rows and search, and its sorts become [ByName, BySize].
    if (rowsPending_) {
        // Takes over the request still under way and sorts after it: a search
        // is not lost, and ties fall as if each request had been shown.
        std::vector<RowsQuery::Sort> sorts = pendingQuery_.sorts;
        sorts.insert(sorts.end(), query.sorts.begin(), query.sorts.end());
        query.source = pendingQuery_.source;
        query.rows = pendingQuery_.rows;
        query.search = pendingQuery_.search;
        query.sorts = std::move(sorts);
    }
    RequestRows(std::move(query), RowsWork::Sort);
}

void ResultsPage::RequestRows(RowsQuery query, RowsWork work) {
    if (!catalogue_) return;
    // Every request made by the page is marked as meant for the view.
    query.forView = true;
    // The number is captured for the answer's callback; any later request or Clear makes this
    // answer stale.
    const quint64 request = ++rowsRequest_;
    // A job still running for an earlier request is cancelled before the new one is handled.
    rowsWork_.Cancel();
    switch (work) {
    // Fill resets the model and measures the list, Search resets and later restores the search
    // edit, and ResetSearch resets and drops any pending search follow-up. Sort leaves the flags
    // alone, so a sort that takes over a pending fill still gets that fill's reset.
    case RowsWork::Fill: resetPending_ = measurePending_ = true; break;
    case RowsWork::Search: resetPending_ = searchPending_ = true; break;
    case RowsWork::ResetSearch:
        resetPending_ = true;
        searchPending_ = false;
        break;
    case RowsWork::Sort: break;
    }
    // Small queries run at once on this thread; a negative threshold counts as 0. Example: with a
    // threshold of 1000, 800 rows are worked out here and 5000 are posted to the background.
    if (query.Size() <= static_cast<size_t>(std::max(backgroundAbove_, 0))) {
        WaitCursor wait;
        std::optional<RowsAnswer> answer = WorkOutRows(query);
        SetRowsPending(false);
        // later is false here, so the counts are updated in the same call.
        if (answer) ShowRows(std::move(*answer), false);
        return;
    }
    // The pending query is kept so ApplySort can build on it until the answer arrives.
    pendingQuery_ = query;
    SetRowsPending(true, work);
    rowsWork_.Post(
        [query = std::move(query)](const JobContext& job) { return WorkOutRows(query, &job.CancelFlag()); },
        [this, request](std::optional<RowsAnswer> answer) {
            // A stale or empty answer is dropped, and pendingQuery_ then stays set.
            if (request != rowsRequest_ || !answer) return;
            pendingQuery_ = {};
            SetRowsPending(false);
            ShowRows(std::move(*answer), true);
        });
}

void ResultsPage::ShowRows(RowsAnswer answer, bool later) {
    if (!catalogue_) return;
    // named and placeOfEntry are moved out before the rest of the answer is handed to the
    // catalogue.
    std::vector<int> named = std::move(answer.named);
    std::vector<int> placeOfEntry = std::move(answer.placeOfEntry);
    longestShown_ = std::move(answer.longestNames);
    catalogue_->TakeRows(std::move(answer));
    // A reorder: rows move with their decoded pictures; nothing is decoded again.
    model_->ShowRows(catalogue_, std::move(named), std::move(placeOfEntry), !resetPending_);
    // After a reset the visible view is set up again, and the list is measured only for a fill.
    if (resetPending_) ShowVisibleView(measurePending_);
    resetPending_ = measurePending_ = false;
    // The counts walk every entry: after rows worked out off the thread, in
    // a turn of the event loop of their own.
    if (later)
        QTimer::singleShot(0, this, [this, request = rowsRequest_] {
            if (request == rowsRequest_) UpdateCounts();
        });
    else
        UpdateCounts();
    if (searchPending_) {
        searchPending_ = false;
        search_->setFocus();
        // The caret goes back where it was, but never past the end. Example: caret 7 with text now
        // 5 characters long puts it at 5.
        search_->setCursorPosition(std::min(searchCaret_, static_cast<int>(search_->text().size())));
        // The not-found notice covers the views when the search was blank or left no rows.
        if (searchBlank_ || catalogue_->ShownRows().empty())
            ShowOverlay(Str(StringId::CAPTION_NOT_FOUND));
        else
            HideOverlay();
        // The entry selected before the search is made current again if it is still among the
        // rows.
        const int row = model_->RowOfEntry(searchCurrent_);
        if (row >= 0) List()->setCurrentIndex(model_->index(row, 0));
    }
    // Sent for every answer shown, whether it was worked out here or in the background.
    emit rowsShown();
}

void ResultsPage::SetRowsPending(bool pending, RowsWork work) {
    // changed is taken before the update, so the Alert below fires only on the switch into
    // pending.
    const bool changed = pending != rowsPending_;
    rowsPending_ = pending;
    QString text;
    if (pending) {
        switch (work) {
        case RowsWork::Fill: text = PageText(u"RowsFilling"_s, u"Список готовится…"_s); break;
        case RowsWork::Sort: text = PageText(u"RowsSorting"_s, u"Сортировка…"_s); break;
        case RowsWork::Search:
        case RowsWork::ResetSearch: text = PageText(u"RowsSearching"_s, u"Поиск…"_s); break;
        }
    }
    busy_->setAccessibleName(text);
    busy_->setToolTip(text);
    busy_->setVisible(pending);
    // The list says it is being rebuilt to whoever reads it aloud.
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(list_), static_cast<QAbstractItemView*>(table_),
                                    static_cast<QAbstractItemView*>(thumbs_)})
        view->setAccessibleDescription(text);
    // Only the results area shows the busy cursor; the rest of the page keeps the normal cursor.
    area_->setCursor(pending ? Qt::BusyCursor : Qt::ArrowCursor);
    if (changed && pending) {
        QAccessibleEvent event(busy_, QAccessible::Alert);
        QAccessible::updateAccessibility(&event);
    }
}

void ResultsPage::SetViewChooserEnabled(bool enabled) {
    viewChooserEnabled_ = enabled;
    viewLabel_->setEnabled(enabled);
}

void ResultsPage::SetPaused(bool paused) {
    // The viewport is repainted so the delegate's paused state shows at once.
    thumbs_->Delegate()->SetPaused(paused);
    thumbs_->viewport()->update();
}

// ---------------------------------------------------------------- filter

void ResultsPage::SetFilterCaption(const QString& caption) {
    // noFilter_ is kept so Retranslate can set the default caption again in the new language.
    noFilter_ = caption.isEmpty() || caption == Str(StringId::CAPTION_ALL_FILTR);
    const QString text = caption.isEmpty() ? Str(StringId::CAPTION_ALL_FILTR) : caption;
    const QFontMetrics metrics = filterLabel_->fontMetrics();
    // The caption's width plus 2 px is compared with the width FilterLabelWidth picks; a wider
    // caption is elided to that width minus 2.
    const int full = metrics.horizontalAdvance(text) + 2;
    const int width = FilterLabelWidth(noFilter_, full);
    // A long caption ends in an ellipsis rather than mid-word; the hint and
    // the accessible name keep it whole.
    filterLabel_->setText(full > width ? metrics.elidedText(text, Qt::ElideRight, width - 2) : text);
    // The tooltip shows the whole caption only for a real filter.
    filterLabel_->setToolTip(noFilter_ ? QString() : text);
    filterLabel_->setAccessibleName(text);
    filterLabel_->setFixedWidth(width);
    resetFilter_->setVisible(!noFilter_);
}

void ResultsPage::SetBadFilter(bool shown) { badFilter_->setVisible(shown); }

// ---------------------------------------------------------------- search

void ResultsPage::SearchChanged(const QString& text) {
    searchTimer_->stop();
    clearSearch_->setVisible(!text.trimmed().isEmpty());
    if (!text.trimmed().isEmpty()) {
        // A restart on each change means only a pause in typing triggers the search.
        searchTimer_->start();
        return;
    }
    // Blanks only: every row comes back.
    CleanSearchEdit(true);
    HideOverlay();
    search_->setCursorPosition(0);
}

void ResultsPage::SearchTimerFired() {
    searchTimer_->stop();
    const QString text = search_->text();
    // While the whole non-empty text is selected, no search runs.
    if (!text.isEmpty() && search_->selectedText() == text) return;
    if (!catalogue_) return;
    searchCaret_ = search_->cursorPosition();
    // The entry selected before the search, or the one the last search kept.
    const int current = CurrentEntry();
    // When nothing is selected while rows are still pending, the entry kept by the last search
    // stays the one to reselect.
    if (current >= 0 || !rowsPending_) searchCurrent_ = current;
    // Blank text finds nothing and leaves the rows as they are.
    searchBlank_ = text.trimmed().isEmpty();
    RequestRows(searchBlank_ ? catalogue_->SortQuery(sort_, descending_)
                             : catalogue_->SearchQuery(text, sort_, descending_),
                RowsWork::Search);
}

void ResultsPage::CleanSearchEdit(bool update) {
    // The blocker stops clear() from emitting textChanged, which would reach SearchChanged and
    // call this method again.
    const QSignalBlocker block(search_);
    search_->clear();
    searchTimer_->stop();
    clearSearch_->setVisible(false);
    // With update false only the edit is cleared; Fill and Clear make their own row requests.
    if (!update || !catalogue_) return;
    RequestRows(catalogue_->EveryEntryQuery(sort_, descending_), RowsWork::ResetSearch);
}

void ResultsPage::ShowOverlay(const QString& text) {
    overlay_->setText(text);
    // The overlay is sized to area_ each time it is shown; eventFilter keeps it fitted when a view
    // resizes.
    overlay_->setGeometry(area_->rect());
    overlay_->raise();
    overlay_->setVisible(true);
}

void ResultsPage::HideOverlay() { overlay_->setVisible(false); }

void ResultsPage::ShowWaiting(int entries) {
    // Only entry counts above kOverlayAbove get the please-wait notice.
    if (entries > kOverlayAbove) ShowOverlay(Str(StringId::CAPTION_PLEASE_WAIT));
}

// ---------------------------------------------------------------- marks and selection

void ResultsPage::SelectAllFiles() { SetAllMarks(true); }
void ResultsPage::DeselectAllFiles() { SetAllMarks(false); }

void ResultsPage::SetAllMarks(bool marked) {
    if (!catalogue_) return;
    // The marks change in the catalogue; the model is then told that all marks changed so every
    // view repaints.
    catalogue_->MarkAllShown(marked);
    model_->MarksChanged();
    UpdateCounts();
    emit marksChanged();
}

void ResultsPage::UpdateCounts() {
    if (!catalogue_) return;
    counts_->setText(catalogue_->ShowPageCounts());
    // The caption offers the opposite action: uncheck when every shown row is marked, check
    // otherwise.
    checked_->setText(Str(catalogue_->AllShownMarked() ? StringId::CAPTION_CHECK_OFF : StringId::CAPTION_CHECK_ON));
    checked_->setAccessibleName(checked_->text());
}

int ResultsPage::CurrentEntry() const {
    const QAbstractItemView* view = List();
    const QModelIndexList selected = view->selectionModel()->selectedIndexes();
    if (selected.isEmpty()) return -1;
    // A table row selects several indexes, one per column; the row of the first one decides the
    // entry.
    return model_->EntryAt(selected.first().row());
}

void ResultsPage::SelectionChanged() { emit currentChanged(CurrentEntry()); }

int ResultsPage::RowCount() const { return model_->rowCount(); }

int ResultsPage::CurrentRow() const {
    const QModelIndexList selected = List()->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void ResultsPage::SelectRow(int row) {
    // Rows out of range are ignored.
    if (row < 0 || row >= model_->rowCount()) return;
    QAbstractItemView* view = List();
    const QModelIndex index = model_->index(row, 0);
    // Rows makes the whole table row selected, not only its first cell.
    view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view->scrollTo(index);
}

int ResultsPage::EntryOfRow(int row) const { return model_->EntryAt(row); }

void ResultsPage::SetEntryMark(int catalogueIndex, bool marked) {
    // A shown entry is marked through the model. An entry hidden by the search or filter is marked
    // in the catalogue directly, after a range check.
    const int row = model_->RowOfEntry(catalogueIndex);
    if (row >= 0) {
        model_->SetMark(row, marked);  // markToggled updates the counts
        return;
    }
    if (catalogue_ && catalogueIndex >= 0 && catalogueIndex < catalogue_->CatalogueCount()) {
        catalogue_->Entry(catalogueIndex).Restore = marked;
        UpdateCounts();
        emit marksChanged();
    }
}

// ---------------------------------------------------------------- events

void ResultsPage::ActivateLink(QLabel* label) {
    // A disabled link, such as the view chooser when thumbnails are not offered, ignores
    // activation.
    if (!label->isEnabled()) return;
    if (label == checked_) {
        // Marks all shown rows unless every one is already marked, in which case it unmarks them
        // all.
        if (catalogue_) SetAllMarks(!catalogue_->AllShownMarked());
    } else if (label == viewLabel_) {
        // The view and sort menus pop up just below their labels.
        viewMenu_->popup(label->mapToGlobal(QPoint(0, label->height())));
    } else if (label == sortLabel_) {
        sortMenu_->popup(label->mapToGlobal(QPoint(0, label->height())));
    } else if (label == filterLabel_) {
        emit filterRequested();
    } else if (label == badFilterLink_) {
        emit filterResetRequested();
    }
}

bool ResultsPage::eventFilter(QObject* watched, QEvent* event) {
    auto* label = qobject_cast<QLabel*>(watched);
    if (label && (label == checked_ || label == viewLabel_ || label == sortLabel_ || label == filterLabel_ ||
                  label == badFilterLink_)) {
        switch (event->type()) {
        case QEvent::Enter:
        case QEvent::FocusIn: label->setStyleSheet(kLinkHoverStyle); break;
        case QEvent::Leave:
        case QEvent::FocusOut:
            // The hover style stays while either the mouse or the focus is still on the label.
            // Example: losing focus with the mouse over the label keeps it.
            if (!label->underMouse() && !label->hasFocus()) label->setStyleSheet(kLinkStyle);
            break;
        default: break;
        }
    }
    if (watched == list_ || watched == table_ || watched == thumbs_) {
        // The overlay follows the size of the area whenever a view is resized.
        if (event->type() == QEvent::Resize && overlay_->isVisible()) overlay_->setGeometry(area_->rect());
        if (event->type() == QEvent::Resize && watched == table_) SizeTableColumns();
    }
    // Events are never consumed here; they always go on to the base class.
    return PageFrame::eventFilter(watched, event);
}

void ResultsPage::Retranslate() {
    NameButtons();
    // The captions here come from view_ and sort_ as chosen.
    viewLabel_->setText(ViewCaption(view_));
    sortLabel_->setText(SortCaption(sort_));
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(list_), static_cast<QAbstractItemView*>(table_),
                                    static_cast<QAbstractItemView*>(thumbs_)})
        view->setAccessibleName(PageText(u"FoundFiles"_s, u"Найденные файлы"_s));
    search_->setAccessibleName(PageText(u"SearchByName"_s, u"Поиск по имени файла"_s));
    model_->SetHeaders({Str(StringId::CAPTION_FILENAME), Str(StringId::CAPTION_FILESIZE),
                        Str(StringId::CAPTION_FILEEXT)});
    // Only the default caption is set again here; a real filter's caption comes from the owner.
    if (noFilter_) SetFilterCaption(QString());
    // A visible overlay is given the not-found text in the new language.
    if (overlay_->isVisible() && catalogue_) overlay_->setText(Str(StringId::CAPTION_NOT_FOUND));
    UpdateCounts();
    // UpdateCounts does nothing without a catalogue, so the select-all caption is set here.
    if (!catalogue_) checked_->setText(Str(StringId::CAPTION_CHECK_ON));
}

}  // namespace vormand::app
