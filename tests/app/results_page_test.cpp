// SPDX-License-Identifier: GPL-3.0-or-later
// The results page over a catalogue built in memory: the three views on
// one model, marks and both labels, sorting, searching with its timer and
// overlay, thumbnails decoded off the GUI thread with the failed-decode
// key, the mark's hot spot, the filter caption and the 10 000-entry rule.
#include "app/results/results_model.h"
#include "app/results/thumbnail_cache.h"
#include "app/results/thumbnail_view.h"
#include "app/wizard/results_page.h"

#include "core/texts/string_table.h"

#include <QAccessible>
#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <memory>

using namespace vormand;
using namespace vormand::app;
using namespace Qt::StringLiterals;

namespace {

// One catalogue entry to build. Each field left out takes the default shown here, so
// `{u"a.jpg"_s}` is a 1000-byte JPEG-extension file with no thumbnail, not joined from pieces.
struct Item {
    QString name;      // empty: unnamed, extension from `ext`
    uint64_t size = 1000;
    int thumb = 0;     // 0 none, 1 a good JPEG, 2 bytes that do not decode
    QString ext = u"jpg"_s;
    bool joined = false;  // read from pieces
};

// Builds a finished in-memory catalogue from a list of items, one entry per item in the given
// order. The thumbnail bytes live in the fixture itself, so a fixture must outlive every page that
// still shows or decodes its catalogue.
class Fixture {
public:
    // The entries are admitted with settings built from default format and size choices, and the
    // catalogue is then finished as a FAT32 volume.
    explicit Fixture(const std::vector<Item>& items) {
        // Encodes a 160x120 single-colour picture as JPEG into good_ through the buffer; every
        // item with thumb 1 points at these same bytes.
        QImage picture(160, 120, QImage::Format_RGB32);
        picture.fill(QColor(30, 120, 200));
        QBuffer buffer(&good_);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "JPG");
        bad_ = QByteArray("\xFF\xD8\xFF\xE0 not a picture at all", 26);
        const AdmissionSettings settings = BuildAdmissionSettings(FormatChoices(), SizeChoice{});
        uint32_t index = 0;
        for (const Item& item : items) {
            FoundRecord record;
            // The entry index counts up from 0 in list order, so later checks such as Failed(1) or
            // Entries()[2] refer to the second or third item given.
            record.index = index++;
            record.longName = item.name;
            record.extension = item.ext;
            record.size = item.size;
            record.joined = item.joined;
            if (item.thumb) {
                const QByteArray& bytes = item.thumb == 1 ? good_ : bad_;
                record.hasExif = true;
                // The record gets only a raw pointer and a length into good_ or bad_, so those
                // arrays must stay unchanged while the catalogue is in use.
                record.exif.thumbnail = reinterpret_cast<const uint8_t*>(bytes.constData());
                record.exif.thumbnailSize = static_cast<uint32_t>(bytes.size());
            }
            catalogue.Admit(record, settings, true);
        }
        catalogue.Finish(kFsFat32, false);
    }
    Catalogue catalogue;

private:
    QByteArray good_;
    QByteArray bad_;
};

// Reads the display text of column 0 for every row in the model's current order. This is the order
// the views show, after any sort or search.
QStringList Names(const ResultsPage& page) {
    QStringList names;
    const QAbstractItemModel* model = page.Model();
    for (int row = 0; row < model->rowCount(); ++row) names << model->index(row, 0).data().toString();
    return names;
}

// The accessible cell of a row's name, as a screen reader reaches it.
QAccessibleInterface* NameCell(QAbstractItemView* view, int row) {
    // Returns null when the view exposes no table interface. Act then fails its QVERIFY instead of
    // dereferencing a null pointer.
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view);
    return table && table->tableInterface() ? table->tableInterface()->cellAt(row, 0) : nullptr;
}

// Runs a named accessible action. The QVERIFY checks fail the running test and return from this
// helper only, so the caller goes on with its next step.
void Act(QAccessibleInterface* iface, const QString& action) {
    QVERIFY(iface && iface->actionInterface());
    QVERIFY2(iface->actionInterface()->actionNames().contains(action), qPrintable(action));
    iface->actionInterface()->doAction(action);
}

// A scan result that ends on the results page. With switchToPreview set, the page opens in large
// icons sorted by preview (see the thumbnail test), unless the entry count forbids the thumbnail
// view.
ScanOutcome Outcome(bool switchToPreview = false) {
    ScanOutcome outcome;
    outcome.end = ScanEnd::Results;
    outcome.presentation.switchToPreviewOrder = switchToPreview;
    return outcome;
}

}  // namespace

class ResultsPageTest : public QObject {
    Q_OBJECT

private slots:
    void oneViewVisibleAndTheTenThousandRule();
    void marksUpdateBothLabels();
    void sortOrders_data();
    void sortOrders();
    void searchWithTimerOverlayAndCaret();
    void thumbnailsDecodeOffThreadAndFailedOnesSortAsB();
    void markHotSpotAndSelection();
    void filterCaptionAndBadFilter();
    void accessibleToggleMarksAndChooses_data();
    void accessibleToggleMarksAndChooses();
    void linksAndSelectAllFollowTheShownRows();
    void rowsOffTheThreadNewestRequestWins();
};

void ResultsPageTest::oneViewVisibleAndTheTenThousandRule() {
    Fixture small({{u"IMG_1.jpeg"_s}, {u"notes.txt"_s, 5, 0, u"txt"_s}});
    ResultsPage page;
    page.resize(900, 600);
    page.show();
    page.ShowScan(small.catalogue, Outcome(), QString(), QString());
    // For each of the three views, exactly one widget is visible, and List() hands back that view
    // with the page's one shared model.
    for (ResultsView view : {ResultsView::List, ResultsView::Table, ResultsView::LargeIcons}) {
        page.ChooseView(view);
        const int visible = int(page.ListView()->isVisible()) + int(page.TableView()->isVisible()) +
                            int(page.ThumbView()->isVisible());
        QCOMPARE(visible, 1);
        QCOMPARE(page.List()->model(), page.Model());
    }
    page.ChooseView(ResultsView::Table);
    QCOMPARE(page.Model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), u"Имя файла"_s);
    // IMG_1.jpeg gets the JPEG icon: the same pixmap as for "JPG".
    QCOMPARE(page.Model()->index(0, ResultsModel::ColFormat).data().toString(), u"JPEG"_s);
    QVERIFY(page.ViewLabel()->isEnabled());

    // Ten thousand entries, each with a good thumbnail. Even with the preview order asked for, the
    // page stays on the list view and greys out the view link.
    std::vector<Item> many(10000, Item{u"f.txt"_s, 1, 1, u"txt"_s});
    Fixture large(many);
    page.ChooseView(ResultsView::LargeIcons);
    page.ShowScan(large.catalogue, Outcome(true), QString(), QString());
    QVERIFY(page.ListView()->isVisible());
    QVERIFY(!page.ThumbView()->isVisible());
    QVERIFY(!page.ViewLabel()->isEnabled());
    QCOMPARE(page.ViewLabel()->text(), u"Список"_s);
    QCOMPARE(page.Model()->rowCount(), 10000);
}

void ResultsPageTest::marksUpdateBothLabels() {
    // Only the third entry is joined from pieces, so only row 2 gets the tooltip checked below.
    Fixture fixture({{u"a.jpg"_s}, {u"b.jpg"_s}, {u"c.jpg"_s, 1000, 0, u"jpg"_s, true}});
    ResultsPage page;
    page.show();
    QSignalSpy marks(&page, &ResultsPage::marksChanged);
    page.ShowScan(fixture.catalogue, Outcome(), QString(), QString());
    // CAPTION_CHECK_OFF is the text shown while every file is marked, and CAPTION_CHECK_ON the
    // text shown while some file is unmarked.
    const QString all = Str(StringId::CAPTION_CHECK_OFF), some = Str(StringId::CAPTION_CHECK_ON);
    QCOMPARE(page.CheckedLabel()->text(), all);
    QCOMPARE(page.CountsLabel()->text(), u"Найдено файлов: 3, выбрано: 3"_s);
    // Only the file joined from pieces says so.
    QCOMPARE(page.Model()->index(2, 0).data(Qt::ToolTipRole).toString(), u"Собран из частей"_s);
    QVERIFY(page.Model()->index(0, 0).data(Qt::ToolTipRole).isNull());

    // The space key on the selected list item unmarks it.
    page.ChooseView(ResultsView::List);
    page.ListView()->setFocus();
    page.ListView()->setCurrentIndex(page.Model()->index(1, 0));
    QTest::keyClick(page.ListView(), Qt::Key_Space);
    QVERIFY(!fixture.catalogue.Entries()[1].Restore);
    QCOMPARE(page.CheckedLabel()->text(), some);
    QCOMPARE(page.CountsLabel()->text(), u"Найдено файлов: 3, выбрано: 2"_s);
    // One user mark change gives exactly one marksChanged signal.
    QCOMPARE(marks.count(), 1);

    // A click on the label marks all when some are unmarked, and unmarks all when all are marked.
    QTest::mouseClick(page.CheckedLabel(), Qt::LeftButton);
    QCOMPARE(fixture.catalogue.CountMarked(), 3);
    QCOMPARE(page.CheckedLabel()->text(), all);
    QTest::mouseClick(page.CheckedLabel(), Qt::LeftButton);
    QCOMPARE(fixture.catalogue.CountMarked(), 0);
    // With nothing marked, the counts label drops its "выбрано" part instead of showing zero.
    QCOMPARE(page.CountsLabel()->text(), u"Найдено файлов: 3"_s);
    QCOMPARE(page.Model()->index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));

    // The table's check box is the same mark.
    page.ChooseView(ResultsView::Table);
    // Setting the check state through the model is the same mark as Space or the label, so the
    // catalogue and the counts follow it.
    QVERIFY(page.Model()->setData(page.Model()->index(2, 0), Qt::Checked, Qt::CheckStateRole));
    QVERIFY(fixture.catalogue.Entries()[2].Restore);
    QCOMPARE(page.CountsLabel()->text(), u"Найдено файлов: 3, выбрано: 1"_s);
}

// Sizes are 10, 100, 99 and 9. The unnamed third entry (index 2) is shown as Unnamed0003.jpg, and
// index 3 in the thumbnail test becomes Unnamed0004.jpg. Size ascending is therefore 9, 10, 99,
// 100. The format rows keep the two jpg entries in name order because the sort is stable.
void ResultsPageTest::sortOrders_data() {
    QTest::addColumn<int>("sort");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("size ascending: 9, 10, 100") << int(SortOrder::BySize) << false
                                                << QStringList{u"nine.txt"_s, u"ten.jpg"_s, u"Unnamed0003.jpg"_s, u"hundred.png"_s};
    QTest::newRow("size descending reverses") << int(SortOrder::BySize) << true
                                              << QStringList{u"hundred.png"_s, u"Unnamed0003.jpg"_s, u"ten.jpg"_s, u"nine.txt"_s};
    QTest::newRow("name, case-insensitive") << int(SortOrder::ByName) << false
                                            << QStringList{u"hundred.png"_s, u"nine.txt"_s, u"ten.jpg"_s, u"Unnamed0003.jpg"_s};
    QTest::newRow("format") << int(SortOrder::ByFormat) << false
                            << QStringList{u"ten.jpg"_s, u"Unnamed0003.jpg"_s, u"hundred.png"_s, u"nine.txt"_s};
    // Only hundred.png has a thumbnail, so it leads. The other three keep the name order left by
    // the sort before.
    QTest::newRow("preview: A, then C named before unnamed") << int(SortOrder::ByPreview) << false
                                                             << QStringList{u"hundred.png"_s, u"nine.txt"_s, u"ten.jpg"_s, u"Unnamed0003.jpg"_s};
}

void ResultsPageTest::sortOrders() {
    QFETCH(int, sort);
    QFETCH(bool, descending);
    QFETCH(QStringList, expected);
    Fixture fixture({{u"ten.jpg"_s, 10}, {u"hundred.png"_s, 100, 1, u"png"_s}, {QString(), 99}, {u"nine.txt"_s, 9, 0, u"txt"_s}});
    ResultsPage page;
    page.ShowScan(fixture.catalogue, Outcome(), QString(), QString());
    // The direction is set before sorting, and choosing a sort does not reset it.
    page.SetDescending(descending);
    // Sorting by name first fixes the order of ties. The stable sort chosen next keeps it, which
    // is why ten.jpg comes before Unnamed0003.jpg in the format case.
    page.ChooseSort(SortOrder::ByName);
    page.ChooseSort(static_cast<SortOrder>(sort));
    QCOMPARE(Names(page), expected);
    // The same order again: the sort is stable and the view follows it.
    page.ChooseSort(static_cast<SortOrder>(sort));
    QCOMPARE(Names(page), expected);
}

void ResultsPageTest::searchWithTimerOverlayAndCaret() {
    Fixture fixture({{u"IMG_0001.JPG"_s}, {u"my_img.png"_s, 5, 0, u"png"_s}, {u"notes.txt"_s, 7, 0, u"txt"_s}});
    ResultsPage page;
    page.resize(800, 500);
    page.show();
    page.ShowScan(fixture.catalogue, Outcome(), QString(), QString());

    QLineEdit* edit = page.SearchEdit();
    edit->setFocus();
    // Typing only starts the 500 ms timer. The filter runs when it fires, so three keystrokes do
    // not give three searches.
    QTest::keyClicks(edit, u"img"_s);
    QVERIFY(page.SearchTimer()->isActive());
    QCOMPARE(page.SearchTimer()->interval(), 500);
    QVERIFY(page.ClearSearchButton()->isVisible());
    QCOMPARE(page.Model()->rowCount(), 3);  // nothing before the timer fires
    // The caret is moved before the timer fires and must still be at 1 afterwards, so applying the
    // search must not rewrite the edit's text.
    edit->setCursorPosition(1);
    QTRY_VERIFY_WITH_TIMEOUT(!page.SearchTimer()->isActive(), 2000);
    // The match ignores case and looks inside the name: "img" finds IMG_0001.JPG and my_img.png
    // but not notes.txt.
    QCOMPARE(Names(page), (QStringList{u"IMG_0001.JPG"_s, u"my_img.png"_s}));
    QCOMPARE(edit->cursorPosition(), 1);
    QVERIFY(!page.Overlay()->isVisible());

    edit->setText(u"zzz"_s);
    // Calls the timer's slot directly so the search applies now, without waiting 500 ms.
    page.SearchTimerFired();
    QCOMPARE(page.Model()->rowCount(), 0);
    QVERIFY(page.Overlay()->isVisible());
    QCOMPARE(page.Overlay()->text(), u"Ничего не найдено"_s);

    // Blanks only: no search, every row back, the overlay gone.
    edit->setText(u"   "_s);
    QVERIFY(!page.SearchTimer()->isActive());
    QVERIFY(!page.ClearSearchButton()->isVisible());
    QCOMPARE(page.Model()->rowCount(), 3);
    QVERIFY(!page.Overlay()->isVisible());

    edit->setText(u"notes"_s);
    page.SearchTimerFired();
    QCOMPARE(page.Model()->rowCount(), 1);
    page.ClearSearchButton()->click();
    QCOMPARE(edit->text(), QString());
    QCOMPARE(page.Model()->rowCount(), 3);
}

void ResultsPageTest::thumbnailsDecodeOffThreadAndFailedOnesSortAsB() {
    // Entry 0 has no thumbnail, entry 1 has bytes that do not decode, and entries 2 and 3 have
    // good JPEGs. That makes three decode attempts, and decoded fires for the failed one as well.
    Fixture fixture({{u"none.txt"_s, 1, 0, u"txt"_s}, {u"broken.jpg"_s, 2, 2}, {u"good.jpg"_s, 3, 1}, {QString(), 4, 1}});
    ResultsPage page;
    page.resize(900, 600);
    page.show();
    QSignalSpy decoded(page.Thumbnails(), &ThumbnailCache::decoded);
    page.ShowScan(fixture.catalogue, Outcome(true), QString(), QString());
    QCOMPARE(page.View(), ResultsView::LargeIcons);
    QCOMPARE(page.Sort(), SortOrder::ByPreview);
    QVERIFY(page.ThumbView()->isVisible());
    // The decodes run off the GUI thread, so the count is polled for up to five seconds rather
    // than read at once.
    QTRY_COMPARE_WITH_TIMEOUT(decoded.count(), 3, 5000);
    QVERIFY(page.Thumbnails()->Failed(1));
    QVERIFY(!page.Thumbnails()->Get(2).isNull());
    // The failed decode is recorded in the catalogue's preview column as B, and the preview order
    // sorts on that.
    QCOMPARE(fixture.catalogue.RowText(1, kColPreview), u"B"_s);
    // The failed picture goes after the decoded ones by itself.
    QTRY_COMPARE(Names(page), (QStringList{u"good.jpg"_s, u"Unnamed0004.jpg"_s, u"broken.jpg"_s, u"none.txt"_s}));

    // Sorting again moves the rows: the decoded pictures stay, none is decoded again.
    page.ChooseSort(SortOrder::BySize);
    page.ChooseSort(SortOrder::ByPreview);
    QCOMPARE(Names(page), (QStringList{u"good.jpg"_s, u"Unnamed0004.jpg"_s, u"broken.jpg"_s, u"none.txt"_s}));
    // Gives any repeated decode time to show up. The count must stay at 3, with nothing pending,
    // after a resort.
    QTest::qWait(100);
    QCOMPARE(decoded.count(), 3);
    QCOMPARE(page.Thumbnails()->Pending(), 0);

    // A new catalogue forgets the pictures of the old one.
    Fixture other({{u"x.jpg"_s, 1, 1}});
    page.ShowScan(other.catalogue, Outcome(true), QString(), QString());
    // One more decode for the one thumbnail in the new catalogue, for a total of 4.
    QTRY_COMPARE_WITH_TIMEOUT(decoded.count(), 4, 5000);
}

void ResultsPageTest::markHotSpotAndSelection() {
    Fixture fixture({{u"a.jpg"_s, 1, 1}, {u"b.jpg"_s, 2, 1}});
    ResultsPage page;
    page.resize(900, 600);
    page.show();
    // Geometry from visualRect is only meaningful once the window is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QSignalSpy current(&page, &ResultsPage::currentChanged);
    page.ShowScan(fixture.catalogue, Outcome(true), QString(), QString());
    // Sorting by name puts a.jpg, entry 0, in row 0, whatever order the decodes would give.
    page.ChooseSort(SortOrder::ByName);
    QTRY_VERIFY_WITH_TIMEOUT(!page.Thumbnails()->Get(0).isNull(), 5000);
    ThumbnailView* view = page.ThumbView();
    const QModelIndex first = page.Model()->index(0, 0);
    const QRect cell = view->visualRect(first);
    // The mark's hot spot is computed the way the delegate does, from a cell of the delegate's
    // size at the row's top-left corner.
    const QRect spot = ThumbnailDelegate::HotSpot(QRect(cell.topLeft(), ThumbnailDelegate::CellSize()), first);

    // A click in the picture selects only; the preview index follows.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.topLeft() + QPoint(40, 40));
    QCOMPARE(page.CurrentEntry(), 0);
    QCOMPARE(current.last().at(0).toInt(), 0);
    QVERIFY(fixture.catalogue.Entries()[0].Restore);

    // A click in the mark's hot spot toggles the mark and updates the labels.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, spot.center());
    QVERIFY(!fixture.catalogue.Entries()[0].Restore);
    QCOMPARE(page.CheckedLabel()->text(), Str(StringId::CAPTION_CHECK_ON));
    QCOMPARE(page.CountsLabel()->text(), u"Найдено файлов: 2, выбрано: 1"_s);
    QTest::mouseMove(view->viewport(), spot.center());
    // The cursor is a pointing hand only over the hot spot and returns to an arrow elsewhere in
    // the cell.
    QCOMPARE(view->viewport()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(view->viewport(), cell.topLeft() + QPoint(40, 40));
    QCOMPARE(view->viewport()->cursor().shape(), Qt::ArrowCursor);

    // Outside every thumbnail: nothing selected, the preview button goes off.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(view->viewport()->width() - 5, view->viewport()->height() - 5));
    QCOMPARE(page.CurrentEntry(), -1);
    QCOMPARE(current.last().at(0).toInt(), -1);

    // Changing the view drops the selection too.
    view->setCurrentIndex(first);
    QCOMPARE(page.CurrentEntry(), 0);
    page.ChooseView(ResultsView::Table);
    QCOMPARE(page.CurrentEntry(), -1);
}

void ResultsPageTest::filterCaptionAndBadFilter() {
    Fixture fixture({{u"a.jpg"_s}});
    ResultsPage page;
    page.show();
    QSignalSpy reset(&page, &ResultsPage::filterResetRequested);
    QSignalSpy open(&page, &ResultsPage::filterRequested);

    // The all-formats caption shows as "Не задана" in a 70-pixel label, with no reset button.
    page.SetFilterCaption(Str(StringId::CAPTION_ALL_FILTR));
    QCOMPARE(page.FilterLabel()->text(), u"Не задана"_s);
    QCOMPARE(page.FilterLabel()->width(), 70);
    QVERIFY(!page.ResetFilterButton()->isVisible());

    FormatChoices jpegOnly;
    jpegOnly.checked.fill(false);
    jpegOnly.Set(Format::Jpeg, true);
    // Only JPEG checked and size choice 3 give the caption "JPG, JPEG ; от 5 Мб". It fits within
    // the 140-pixel limit and brings up the reset button.
    const QString caption = FilterCaption(jpegOnly, SizeChoice{3});
    QCOMPARE(caption, u"JPG, JPEG ; от 5 Мб"_s);
    page.SetFilterCaption(caption);
    QCOMPARE(page.FilterLabel()->text(), caption);
    QVERIFY(page.FilterLabel()->width() <= 140);
    QVERIFY(page.ResetFilterButton()->isVisible());
    // A caption wider than the label ends in an ellipsis; the hint and the
    // accessible name keep it whole.
    FormatChoices many;
    many.Set(Format::Jpeg, false);
    const QString longCaption = FilterCaption(many, SizeChoice{3});
    page.SetFilterCaption(longCaption);
    QCOMPARE(page.FilterLabel()->width(), 140);
    QVERIFY2(page.FilterLabel()->text().endsWith(u"…"_s), qPrintable(page.FilterLabel()->text()));
    QVERIFY(page.FilterLabel()->fontMetrics().horizontalAdvance(page.FilterLabel()->text()) <= 140);
    QCOMPARE(page.FilterLabel()->accessibleName(), longCaption);
    QCOMPARE(page.FilterLabel()->toolTip(), longCaption);
    page.SetFilterCaption(caption);

    ScanOutcome bad = Outcome();
    bad.showBadFilter = true;
    page.ShowScan(fixture.catalogue, bad, QString(), caption);
    QVERIFY(page.BadFilterPanel()->isVisible());
    QTest::mouseClick(page.BadFilterLink(), Qt::LeftButton);
    QTest::mouseClick(page.FilterLabel(), Qt::LeftButton);
    page.ResetFilterButton()->click();
    // The bad-filter link and the reset button both ask for a reset, and the filter label asks to
    // open the filter: two resets and one open.
    QCOMPARE(reset.count(), 2);
    QCOMPARE(open.count(), 1);
    // A scan with the all-formats caption hides both the bad-filter panel and the reset button.
    page.ShowScan(fixture.catalogue, Outcome(), QString(), Str(StringId::CAPTION_ALL_FILTR));
    QVERIFY(!page.BadFilterPanel()->isVisible());
    QVERIFY(!page.ResetFilterButton()->isVisible());
}

// In every view a screen reader's Toggle flips the file's mark (as Space
// does) and chooses it: selected, current, and what the preview starts on.
void ResultsPageTest::accessibleToggleMarksAndChooses_data() {
    QTest::addColumn<int>("view");
    QTest::newRow("list") << int(ResultsView::List);
    QTest::newRow("table") << int(ResultsView::Table);
    QTest::newRow("thumbnails") << int(ResultsView::LargeIcons);
}

void ResultsPageTest::accessibleToggleMarksAndChooses() {
    QFETCH(int, view);
    Fixture fixture({{u"a.jpg"_s}, {u"b.jpg"_s}, {u"c.jpg"_s}});
    ResultsPage page;
    page.resize(900, 600);
    page.show();
    page.ShowScan(fixture.catalogue, Outcome(), QString(), QString());
    page.ChooseView(ResultsView(view));
    page.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&page));
    QSignalSpy chosen(&page, &ResultsPage::currentChanged);
    QAbstractItemView* list = page.List();

    // Tabbing in chooses the first file.
    QCOMPARE(page.CurrentRow(), -1);
    // A Tab focus reason makes the page choose row 0, and currentChanged reports that row's
    // catalogue entry.
    list->setFocus(Qt::TabFocusReason);
    QCOMPARE(page.CurrentRow(), 0);
    QCOMPARE(chosen.last().at(0).toInt(), page.EntryOfRow(0));

    // Maps a shown row to its catalogue entry, because the view's row order need not match entry
    // indices.
    const auto entry = [&](int row) { return fixture.catalogue.Entries()[size_t(page.EntryOfRow(row))]; };
    struct Step {
        int row;
        bool marked;
    };
    // Another row, the chosen row, the chosen row again.
    for (const Step step : {Step{1, false}, Step{1, true}, Step{2, false}}) {
        Act(NameCell(list, step.row), QAccessibleActionInterface::toggleAction());
        QCOMPARE(entry(step.row).Restore, step.marked);
        QCOMPARE(page.CurrentRow(), step.row);
        QCOMPARE(list->currentIndex().row(), step.row);
        QCOMPARE(list->selectionModel()->selectedRows().size(), 1);
        QAccessibleInterface* cell = NameCell(list, step.row);
        QVERIFY(cell->state().selected);
        QCOMPARE(bool(cell->state().checked), step.marked);
        QCOMPARE(chosen.last().at(0).toInt(), page.EntryOfRow(step.row));
    }
    // After the steps, rows 0 and 1 are marked and row 2 is not: 2 of 3.
    QCOMPARE(page.CountsLabel()->text(), u"Найдено файлов: 3, выбрано: 2"_s);

    // The keyboard moves the same choice.
    QTest::keyClick(list, view == int(ResultsView::LargeIcons) ? Qt::Key_Left : Qt::Key_Up);
    QCOMPARE(page.CurrentRow(), 1);
    QCOMPARE(list->selectionModel()->selectedRows().size(), 1);
}

// The page's links are links a screen reader can press; select-all marks
// only the rows a search shows, and the counts are of those rows.
void ResultsPageTest::linksAndSelectAllFollowTheShownRows() {
    Fixture fixture({{u"beach.jpg"_s}, {u"beach2.jpg"_s}, {u"cat.jpg"_s}});
    ResultsPage page;
    page.show();
    page.ShowScan(fixture.catalogue, Outcome(), QString(), QString());
    // Each of the four link labels must be a Link with a press action, so a screen reader can use
    // it.
    for (QLabel* link : {page.CheckedLabel(), page.ViewLabel(), page.SortLabel(), page.FilterLabel()}) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(link);
        QCOMPARE(iface->role(), QAccessible::Link);
        QVERIFY(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    }
    QSignalSpy filter(&page, &ResultsPage::filterRequested);
    Act(QAccessible::queryAccessibleInterface(page.FilterLabel()), QAccessibleActionInterface::pressAction());
    QCOMPARE(filter.count(), 1);

    QAccessibleInterface* checked = QAccessible::queryAccessibleInterface(page.CheckedLabel());
    // All three start marked, so the first press unmarks every file.
    Act(checked, QAccessibleActionInterface::pressAction());
    QCOMPARE(fixture.catalogue.CountMarked(), 0);

    page.SearchEdit()->setText(u"beach"_s);
    page.SearchTimerFired();
    QCOMPARE(page.CountsLabel()->text(), u"Найдено файлов: 2"_s);
    // With the search showing two beach files, the press marks only those two; cat.jpg stays
    // unmarked.
    Act(checked, QAccessibleActionInterface::pressAction());
    QCOMPARE(fixture.catalogue.CountMarked(), 2);
    QCOMPARE(page.CountsLabel()->text(), u"Найдено файлов: 2, выбрано: 2"_s);
    QCOMPARE(page.CheckedLabel()->text(), Str(StringId::CAPTION_CHECK_OFF));

    page.SearchEdit()->setText(u"dog"_s);
    page.SearchTimerFired();
    QVERIFY(page.Overlay()->isVisible());
    // Nothing shown, but the two marked files are still what a restore takes.
    QCOMPARE(page.CountsLabel()->text(), u"Найдено файлов: 0, выбрано: 2"_s);
}

// Rows worked out off the window's thread: the page says so, to the eye and
// to a screen reader; a newer request takes over an older one, and the rows
// end as one request after another leaves them on the window's thread.
void ResultsPageTest::rowsOffTheThreadNewestRequestWins() {
    const std::vector<Item> items = {{u"b.jpg"_s, 10}, {u"a.png"_s, 10, 0, u"png"_s}, {u"d.jpg"_s, 5},
                                     {u"c.txt"_s, 10, 0, u"txt"_s}, {u"e.png"_s, 5, 0, u"png"_s}, {u"img_f.jpg"_s, 7},
                                     {u"G.JPG"_s, 5}, {u"h.txt"_s, 7, 0, u"txt"_s}};
    // Without SetBackgroundAbove the reference page works its rows out at once (nothing pending),
    // and its results are what the off-thread page must match.
    Fixture inPlace(items);
    ResultsPage reference;
    reference.ShowScan(inPlace.catalogue, Outcome(), QString(), QString());
    QVERIFY(!reference.RowsPending());
    // Size, then format: the stable format sort keeps the size order inside each format.
    reference.ChooseSort(SortOrder::BySize);
    reference.ChooseSort(SortOrder::ByFormat);
    const QStringList sorted = Names(reference);
    reference.SearchEdit()->setText(u"jpg"_s);
    reference.SearchTimerFired();
    // The four jpg names in size order are d 5, G 5, img_f 7 and b 10. The direction button
    // reverses that, so the tie at 5 comes out as G.JPG before d.jpg.
    reference.ChooseSort(SortOrder::BySize);
    reference.DirectionButton()->click();
    const QStringList searched = Names(reference);
    QCOMPARE(searched, (QStringList{u"b.jpg"_s, u"img_f.jpg"_s, u"G.JPG"_s, u"d.jpg"_s}));

    Fixture fixture(items);
    ResultsPage page;
    // With the limit at 0, this eight-entry page works its rows out off the window's thread, as
    // RowsPending shows below.
    page.SetBackgroundAbove(0);
    page.resize(800, 500);
    page.show();
    QSignalSpy shown(&page, &ResultsPage::rowsShown);
    page.ShowScan(fixture.catalogue, Outcome(), QString(), QString());
    QVERIFY(page.RowsPending());
    QVERIFY(page.BusyIndicator()->isVisible());
    QAccessibleInterface* busy = QAccessible::queryAccessibleInterface(page.BusyIndicator());
    QVERIFY(busy && !busy->text(QAccessible::Name).isEmpty());
    QVERIFY(!page.List()->accessibleDescription().isEmpty());
    // Until the background work lands, the model is empty, and the busy state is told both by the
    // indicator's name and by the view's description.
    QCOMPARE(page.Model()->rowCount(), 0);
    // Two sorts asked while rows are pending: only the newest request's rows are shown, so
    // rowsShown fires once and the order equals the reference's.
    page.ChooseSort(SortOrder::BySize);
    page.ChooseSort(SortOrder::ByFormat);
    QTRY_VERIFY_WITH_TIMEOUT(!page.RowsPending(), 5000);
    QCOMPARE(shown.count(), 1);
    QCOMPARE(Names(page), sorted);
    QVERIFY(!page.BusyIndicator()->isVisible());
    QVERIFY(page.List()->accessibleDescription().isEmpty());

    // A sort asked while the search is under way sorts what it finds.
    page.SearchEdit()->setText(u"jpg"_s);
    page.SearchTimerFired();
    QVERIFY(page.RowsPending());
    page.ChooseSort(SortOrder::BySize);
    page.DirectionButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!page.RowsPending(), 5000);
    QCOMPARE(shown.count(), 2);
    QCOMPARE(Names(page), searched);
    QVERIFY(!page.Overlay()->isVisible());

    // Nothing comes of a request the page was cleared after.
    page.ChooseSort(SortOrder::ByName);
    QVERIFY(page.RowsPending());
    page.Clear();
    QVERIFY(!page.RowsPending() && !page.BusyIndicator()->isVisible());
    QTest::qWait(200);
    QCOMPARE(shown.count(), 2);
    QCOMPARE(page.Model()->rowCount(), 0);
}

QTEST_MAIN(ResultsPageTest)
#include "results_page_test.moc"
