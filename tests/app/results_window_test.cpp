// SPDX-License-Identifier: GPL-3.0-or-later
// The results page inside the window: settings read back clamped with the
// window placed on the screen, the filter dialog's refilter without a new
// scan and its reset, the settings dialog, and the whole road on a FAT32
// card of 300 deleted photos with EXIF thumbnails: the thumbnails show and
// only the marked photos are restored.
#include "app/window_road.h"
#include "app/window_test_support.h"
#include "app/dialogs/filter_dialog.h"
#include "app/dialogs/settings_dialog.h"
#include "app/localisation/message_box.h"
#include "app/results/results_model.h"
#include "app/results/thumbnail_cache.h"
#include "app/results/thumbnail_view.h"
#include "app/wizard/main_window.h"
#include "app/wizard/options_page.h"
#include "app/wizard/pages.h"
#include "app/wizard/results_page.h"

#include "core/texts/string_table.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace vormand;
using namespace vormand::app;
using namespace Qt::StringLiterals;

class ResultsWindowTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir work_;
    QString fatImage_;
    QString photoCard_;
    QStringList asked_;
    std::unique_ptr<ScopedMessageBoxAnswerer> answerer_;

    QString SettingsFile() const { return work_.filePath(u"settings.ini"_s); }

    std::unique_ptr<MainWindow> MakeWindow(const QString& source) {
        MainWindow::Options options;
        options.settingsFile = SettingsFile();
        options.source = source;
        auto window = std::make_unique<MainWindow>(options);
        window->SetFolderChooser([this] { return work_.filePath(u"out"_s); });
        window->show();
        return window;
    }

    // From the drive page through a fast scan to the results.
    bool ScanToResults(MainWindow& window) { return ScanFromDrivePage(window) && window.CurrentPage() == PageResults; }

private slots:
    void initTestCase();
    void init() {
        asked_.clear();
        QFile::remove(SettingsFile());
        QDir(work_.filePath(u"out"_s)).removeRecursively();
        QDir().mkpath(work_.filePath(u"out"_s));
    }
    void settingsReadBackClampedAndPlaced();
    void filterDialogRefiltersAndResets();
    void settingsDialog();
    void thumbnailsOfPhotosAndRestoringTheMarkedOnes();
    void keyboardAndScreenReaderRoad();
};

void ResultsWindowTest::initTestCase() {
    QVERIFY(work_.isValid());
    qputenv("XDG_DATA_HOME", work_.filePath(u"data"_s).toUtf8());
    QDesktopServices::setUrlHandler(u"file"_s, this, "deleteLater");  // never opens a desktop viewer
    answerer_ = std::make_unique<ScopedMessageBoxAnswerer>([this](const MessageBoxRequest& request) {
        asked_ << request.text;
        return kIdOk;
    });
    const QString fixtures = qEnvironmentVariable("KOLVEX_FIXTURES_DIR");
    QVERIFY2(!fixtures.isEmpty(), "run through ctest");
    fatImage_ = fixtures + u"/fat/fat16.img"_s;
    QVERIFY(QFile::exists(fatImage_));

    // 300 photos of different colours, each with a 160x120 EXIF thumbnail,
    // written to a FAT32 card and deleted there.
    photoCard_ = work_.filePath(u"photos.img"_s);
    const QString script = QString::fromUtf16(uR"sh(
        export MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8
        cd '%1'; mkdir -p photos thumbs
        colours=()
        for i in $(seq 1 300); do colours+=("xc:rgb($((i * 7 % 256)),$((i * 13 % 256)),$((i * 29 % 256)))"); done
        convert -size 320x240 "${colours[@]}" -quality 85 -scene 1 +adjoin 'photos/Photo %04d.jpg'

        mogrify -path thumbs -thumbnail 160x120 -quality 75 photos/*.jpg
        exiftool -q -overwrite_original -Make=Canon '-ThumbnailImage<=thumbs/%f.%e' photos
        truncate -s 64M '%2'
        mkfs.fat --invariant -F 32 -s 1 -n PHOTOS '%2' >/dev/null
        mmd -i '%2' ::/DCIM
        mcopy -i '%2' photos/*.jpg ::/DCIM/
        mdel -i '%2' '::/DCIM/*.jpg'
    )sh").arg(work_.path(), photoCard_);
    QVERIFY(Run(script));
}

void ResultsWindowTest::settingsReadBackClampedAndPlaced() {
    // The offscreen screen is smaller than the window's minimum size, so a
    // stored normal window comes back maximised there; the clamping inside
    // larger screens is tested in core.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* what;
        QRect stored;
    } cases[] = {
        {"partly off the screen", QRect(screen.right() - 100, screen.bottom() - 50, 900, 660)},
        {"on a screen that is gone", QRect(screen.right() + 3000, 200, 900, 660)},
        {"larger than the screen", QRect(0, 0, screen.width() + 400, screen.height() + 300)},
    };
    for (const Case& c : cases) {
        {
            QSettings store(SettingsFile(), QSettings::IniFormat);
            store.setValue(u"FilesView"_s, 7);
            store.setValue(u"FilesSort"_s, 9);
            store.setValue(u"FilesSortDirection"_s, -1);
            store.setValue(u"MainForm_WS"_s, 0);
            store.setValue(u"MainForm_L"_s, c.stored.left());
            store.setValue(u"MainForm_T"_s, c.stored.top());
            store.setValue(u"MainForm_W"_s, c.stored.width());
            store.setValue(u"MainForm_H"_s, c.stored.height());
        }
        auto window = MakeWindow(QString());
        QCOMPARE(window->Results()->View(), ResultsView::LargeIcons);
        QCOMPARE(window->Results()->Sort(), SortOrder::BySize);
        QVERIFY(!window->Results()->Descending());
        const bool fits = c.stored.width() <= screen.width() && c.stored.height() <= screen.height();
        if (!fits) {
            QVERIFY2(window->windowState() & Qt::WindowMaximized, c.what);
        } else {
            QVERIFY2(screen.contains(window->geometry()), c.what);
        }
        // The preview order is kept as by size; the direction as it was chosen.
        window->Results()->ChooseSort(SortOrder::ByPreview);
        window->Results()->DirectionButton()->click();
        window->Results()->ChooseView(ResultsView::Table);
        window.reset();
        QSettings store(SettingsFile(), QSettings::IniFormat);
        QCOMPARE(store.value(u"FilesSort"_s).toInt(), 3);
        QCOMPARE(store.value(u"FilesSortDirection"_s).toInt(), 1);
        QCOMPARE(store.value(u"FilesView"_s).toInt(), 2);
        QFile::remove(SettingsFile());
    }
}

void ResultsWindowTest::filterDialogRefiltersAndResets() {
    auto window = MakeWindow(fatImage_);
    QVERIFY(ScanToResults(*window));
    ResultsPage* page = window->Results();
    const int all = page->Model()->rowCount();
    QVERIFY(all >= 2);
    QCOMPARE(page->FilterLabel()->text(), u"Не задана"_s);

    QTest::mouseClick(page->FilterLabel(), Qt::LeftButton);
    auto* dialog = window->findChild<TFormFiltr*>();
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), u"Фильтрация"_s);
    QCOMPARE(dialog->Choices()->FormatBox(Format::Png)->text(), u"PNG, DNG"_s);
    // No format: the dialog says so and stays open.
    for (int g = 0; g < kFormatGroupCount; ++g) dialog->Choices()->GroupBox(static_cast<FormatGroup>(g))->click();
    QVERIFY(dialog->Formats().NoneChecked());
    dialog->ApplyButton()->click();
    QCOMPARE(asked_, QStringList{Str(StringId::MSG_NO_FORMAT_SELECT)});
    QVERIFY(dialog->isVisible());

    // Only PHP: nothing is left, without scanning the volume again.
    dialog->Choices()->FormatBox(Format::Php)->click();
    dialog->ApplyButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!window->ScanRunning() && page->BadFilterPanel()->isVisible(), 60000);
    QCOMPARE(window->CurrentPage(), int(PageResults));
    QCOMPARE(page->Model()->rowCount(), 0);
    QCOMPARE(page->FilterLabel()->text(), Str(StringId::CAPTION_OTHER_FORMATS));
    QVERIFY(page->ResetFilterButton()->isVisible());
    QVERIFY(!window->OptionsView()->FormatBox(Format::Jpeg)->isChecked());

    // The notice's link brings every file back.
    QTest::mouseClick(page->BadFilterLink(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window->ScanRunning() && page->Model()->rowCount() == all, 60000);
    QVERIFY(!page->BadFilterPanel()->isVisible());
    QCOMPARE(page->FilterLabel()->text(), u"Не задана"_s);
    QVERIFY(!page->ResetFilterButton()->isVisible());
    QVERIFY(window->OptionsView()->FormatBox(Format::Jpeg)->isChecked());
}

void ResultsWindowTest::settingsDialog() {
    auto window = MakeWindow(QString());
    const QString before = window->AppFolder();
    const QString writable = work_.filePath(u"temp-root"_s);
    QString offered = u"/proc/vormand-no-such-folder"_s;
    window->SetFolderChooser([&] { return offered; });
    window->MainMenu()->findChild<QAction*>(u"PItem_Settings"_s)->trigger();
    auto* dialog = window->findChild<TFormSettings*>();
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), u"Настройки программы"_s);
    QVERIFY(dialog->TempDirEdit()->isReadOnly());
    QVERIFY(dialog->CheckAllBox()->isChecked());
    const QString shown = dialog->TempDirEdit()->text();

    // A folder that cannot be written to is refused.
    dialog->BrowseButton()->click();
    QCOMPARE(asked_, QStringList{Str(StringId::MSG_INF_NO_ACCESS)});
    QCOMPARE(dialog->TempDirEdit()->text(), shown);

    offered = writable;
    dialog->BrowseButton()->click();
    QCOMPARE(dialog->TempDirEdit()->text(), writable + u'/');
    dialog->CheckAllBox()->click();
    dialog->ApplyButton()->click();
    QVERIFY(window->AppFolder().startsWith(writable + u'/'));
    QVERIFY(window->AppFolder() != before);

    // A screen reader can still put text into the read-only field: the
    // folder is checked where it is stored, not trusted.
    const QString stored = window->AppFolder();
    window->MainMenu()->findChild<QAction*>(u"PItem_Settings"_s)->trigger();
    dialog = window->findChildren<TFormSettings*>().constLast();
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(dialog->TempDirEdit());
    QVERIFY(field && field->editableTextInterface());
    field->editableTextInterface()->replaceText(0, int(dialog->TempDirEdit()->text().size()),
                                                u"/proc/sys/nonexistent/"_s);
    QCOMPARE(dialog->TempDirEdit()->text(), u"/proc/sys/nonexistent/"_s);
    asked_.clear();
    dialog->ApplyButton()->click();
    QCOMPARE(asked_, QStringList{Str(StringId::MSG_INF_NO_ACCESS)});
    QCOMPARE(window->AppFolder(), stored);

    // Kept when the program ends.
    window.reset();
    QSettings store(SettingsFile(), QSettings::IniFormat);
    QCOMPARE(store.value(u"FilesAppFolder"_s).toString(), writable + u'/');
    QCOMPARE(store.value(u"FilesCheckAllFiles"_s).toBool(), false);
}

void ResultsWindowTest::thumbnailsOfPhotosAndRestoringTheMarkedOnes() {
    auto window = MakeWindow(photoCard_);
    window->resize(1100, 800);
    QVERIFY(ScanToResults(*window));
    ResultsPage* page = window->Results();
    QCOMPARE(page->Model()->rowCount(), 300);
    QCOMPARE(page->View(), ResultsView::LargeIcons);
    QVERIFY(page->ThumbView()->isVisible());

    // The visible thumbnails decode, none fails.
    ThumbnailView* view = page->ThumbView();
    QTRY_VERIFY_WITH_TIMEOUT(page->Thumbnails()->Pending() == 0 && page->Thumbnails()->CachedBytes() > 0, 20000);
    const QModelIndex first = page->Model()->index(0, 0);
    const QImage picture = first.data(ResultsModel::ThumbnailRole).value<QImage>();
    QVERIFY(!picture.isNull());
    QVERIFY(picture.width() <= 160 && picture.height() <= 120);
    QVERIFY(!first.data(ResultsModel::ThumbFailedRole).toBool());
    QVERIFY(view->visualRect(first).isValid());

    // Only three photos marked.
    const QStringList wanted = {u"Photo 0007.jpg"_s, u"Photo 0150.jpg"_s, u"Photo 0300.jpg"_s};
    page->DeselectAllFiles();
    for (int row = 0; row < page->Model()->rowCount(); ++row)
        if (wanted.contains(page->Model()->index(row, 0).data().toString())) page->Model()->SetMark(row, true);
    QCOMPARE(window->Controller().catalogue().CountMarked(), 3);

    window->NextButton()->click();
    QCOMPARE(window->CurrentPage(), int(PageSelectPath));
    QSignalSpy restored(window.get(), &MainWindow::restoreFinished);
    window->Targets()->Button(1)->click();
    QVERIFY(restored.wait(60000));
    QCOMPARE(window->CurrentPage(), int(PageFinal));
    const QString folder = window->RestFolder();
    QStringList files = QDir(folder).entryList(QDir::Files);
    files.sort();
    QCOMPARE(files, wanted);
    for (const QString& name : wanted) QCOMPARE(Md5(folder + name), Md5(work_.filePath(u"photos/"_s + name)));
}

// The road without a mouse: the results page's links in the Tab order and
// acting on Enter and Space, the header's close button asking before the
// results go, Enter on the target page, and a screen reader's toggle action
// on a format group and a target button.
void ResultsWindowTest::keyboardAndScreenReaderRoad() {
    auto window = MakeWindow(fatImage_);
    window->activateWindow();
    // A screen reader toggles a format group: its members follow.
    window->NextButton()->click();
    window->Mode()->FastButton()->click();
    GroupCheckBox* group = window->OptionsView()->GroupBox(FormatGroup::Images);
    QAccessibleInterface* groupAccess = QAccessible::queryAccessibleInterface(group);
    QVERIFY(groupAccess && groupAccess->actionInterface());
    groupAccess->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(!window->OptionsView()->FormatBox(Format::Jpeg)->isChecked());
    groupAccess->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(window->OptionsView()->FormatBox(Format::Jpeg)->isChecked());
    window->NextButton()->click();
    QVERIFY(QTest::qWaitFor([&] { return !window->ScanRunning(); }, 120000));
    QCOMPARE(window->CurrentPage(), int(PageResults));
    ResultsPage* page = window->Results();

    // Tab from the select-all link reaches view, sort and filter in order.
    page->CheckedLabel()->setFocus();
    QStringList road{QApplication::focusWidget()->objectName()};
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        road << QApplication::focusWidget()->objectName();
    }
    const QStringList links{u"LabelChecked"_s, u"LabelView"_s, u"LabelSort"_s, u"LabelFiltr"_s};
    qsizetype at = -1;
    for (const QString& link : links) {
        const qsizetype next = road.indexOf(link, at + 1);
        QVERIFY2(next > at, qPrintable(road.join(u", "_s)));
        at = next;
    }
    // Space on "Снять выделение" drops every mark, Enter on the filter link
    // opens the filter.
    const int marked = window->Controller().catalogue().CountMarked();
    QVERIFY(marked > 0);
    QTest::keyClick(page->CheckedLabel(), Qt::Key_Space);
    QCOMPARE(window->Controller().catalogue().CountMarked(), 0);
    QTest::keyClick(page->CheckedLabel(), Qt::Key_Return);
    QCOMPARE(window->Controller().catalogue().CountMarked(), marked);
    QTest::keyClick(page->FilterLabel(), Qt::Key_Return);
    auto* dialog = window->findChild<TFormFiltr*>();
    QVERIFY(dialog && dialog->isVisible());
    dialog->close();

    // Space on the header's close button asks before the results go; the
    // answer here is not Yes, so the window stays.
    asked_.clear();
    auto* close = window->findChild<QAbstractButton*>(u"ButtonClose"_s);
    QVERIFY(close);
    QTest::keyClick(close, Qt::Key_Space);
    QCOMPARE(asked_, QStringList{Str(StringId::MSG_INF_CLOSE)});
    QVERIFY(window->isVisible());
    QCOMPARE(window->CurrentPage(), int(PageResults));

    // Enter on a focused target acts.
    window->NextButton()->click();
    QCOMPARE(window->CurrentPage(), int(PageSelectPath));
    QSignalSpy restored(window.get(), &MainWindow::restoreFinished);
    window->Targets()->Button(1)->setFocus();
    QTest::keyClick(window->Targets()->Button(1), Qt::Key_Return);
    QVERIFY(restored.wait(60000));
    QCOMPARE(window->CurrentPage(), int(PageFinal));
    QVERIFY(!QDir(window->RestFolder()).entryList(QDir::Files).isEmpty());

    // A screen reader's press chooses a target as a click does, and so does
    // a click on the target already chosen; the page's own marks do not.
    TargetPage targets;
    QSignalSpy chosen(&targets, &TargetPage::targetChosen);
    QAccessibleInterface* target = QAccessible::queryAccessibleInterface(targets.Button(3));
    QVERIFY(target && target->actionInterface());
    target->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE(chosen.count(), 1);  // a press is an animated click
    targets.Button(3)->click();
    targets.Press(2);
    QCOMPARE(chosen.count(), 2);
    QCOMPARE(chosen.at(0).at(0).toInt(), 3);
    QCOMPARE(chosen.at(1).at(0).toInt(), 3);
    QVERIFY(targets.Button(2)->property("chosen").toBool() && !targets.Button(3)->property("chosen").toBool());
}

QTEST_MAIN(ResultsWindowTest)
#include "results_window_test.moc"
