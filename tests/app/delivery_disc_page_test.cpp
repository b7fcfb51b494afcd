// The disc page of the wizard when nothing can burn: this machine's drive
// scan (no optical drive here) and a stdio: address libburn cannot open.
// The page says why, and the burn button cannot start a burn.
#include "app/localisation/message_box.h"
#include "app/wizard/delivery_page.h"
#include "app/wizard/main_window.h"
#include "app/wizard/options_page.h"
#include "app/wizard/pages.h"
#include "core/disc_burner.h"
#include "core/string_table.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace vormand;
using namespace vormand::app;
using namespace Qt::StringLiterals;

// Drives the wizard to the disc delivery page in the two cases where no burn is possible, and
// checks what the page shows and that the burn button does nothing.
class DeliveryDiscPageTest : public QObject {
    Q_OBJECT

private:
    // One temporary folder shared by every case: it holds the settings file, the XDG data folder
    // and the stdio: target path, and it is removed when the test object goes.
    QTemporaryDir work_;
    // Text of each message box the answerer saw. init() clears it, so CheckBurnCannotStart can
    // require that a case produced no message at all.
    QStringList asked_;
    // Built in initTestCase and kept for the whole run, so every message box in every case is
    // answered without a dialog appearing.
    std::unique_ptr<ScopedMessageBoxAnswerer> answerer_;

    // The wizard driven to the disc page with the files restored.
    std::unique_ptr<MainWindow> OpenDiscPage() {
        MainWindow::Options options;
        options.settingsFile = work_.filePath(u"settings.ini"_s);
        options.source = qEnvironmentVariable("KOLVEX_FIXTURES_DIR") + u"/fat/fat16.img"_s;
        auto window = std::make_unique<MainWindow>(options);
        window->show();
        window->NextButton()->click();
        window->Mode()->FastButton()->click();
        window->NextButton()->click();
        // The scan gets up to two minutes. A null return lets the caller's QVERIFY(window) fail
        // instead of checking a half-driven window.
        if (!QTest::qWaitFor([&] { return !window->ScanRunning(); }, 120000)) return nullptr;
        window->NextButton()->click();
        // The spy is made before the click so that a restoreFinished emitted during the click
        // itself is still counted.
        QSignalSpy restored(window.get(), &MainWindow::restoreFinished);
        // Button 2 is the disc target. Choosing it restores the files first, which the wait below
        // follows.
        window->Targets()->Button(2)->click();
        if (!restored.wait(60000)) return nullptr;
        return window;
    }

    // Nothing the user can press starts a burn, and no message comes.
    void CheckBurnCannotStart(MainWindow& window) {
        QCOMPARE(window.CurrentPage(), int(PageFTPDVD));
        QCOMPARE(window.InnerPage(), int(PageFilesDVD));
        vormand::app::DeliveryPage* page = window.Delivery();
        QVERIFY(page->isVisible());
        // With no usable device the free space is hidden rather than shown as zero.
        QVERIFY(!page->FreeSize()->isVisible());
        QVERIFY(!page->Speeds()->isEnabled());
        QVERIFY(!page->VolumeLabel()->isEnabled());
        QVERIFY(!page->DiscFolder()->isEnabled());
        // The button still reads as the burn caption, so the page is the burn step with the action
        // switched off, not a different step.
        QCOMPARE(window.NextButton()->text(), Str(StringId::CAPTION_BURN));
        QVERIFY(!window.NextButton()->isEnabled());
        // Both a mouse click and Return are tried, and the 200 ms wait lets any queued reaction
        // run before the page and the message list are checked.
        QTest::mouseClick(window.NextButton(), Qt::LeftButton);
        QTest::keyClick(window.NextButton(), Qt::Key_Return);
        QTest::qWait(200);
        QCOMPARE(window.InnerPage(), int(PageFilesDVD));
        // A refused burn must stay silent: any message box would have landed in asked_.
        QVERIFY(asked_.isEmpty());
    }

private slots:
    void initTestCase() {
        QVERIFY(work_.isValid());
        QVERIFY2(!qEnvironmentVariable("KOLVEX_FIXTURES_DIR").isEmpty(), "run through ctest");
        // The session bus address points to a socket path that does not exist, so no D-Bus session
        // can be reached from the test.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
        // Data the program writes under XDG_DATA_HOME goes into work_ instead of the user's home.
        qputenv("XDG_DATA_HOME", work_.filePath(u"data"_s).toUtf8());
        answerer_ = std::make_unique<ScopedMessageBoxAnswerer>([this](const MessageBoxRequest& request) {
            asked_ << request.text;
            // Yes is answered to everything, but asked_ still records each question so cases can
            // require that none came.
            return kIdYes;
        });
    }

    void init() {
        asked_.clear();
        // Cleared before each case so a value a failed case left behind cannot reach the next
        // window.
        qunsetenv("VORMAND_BURN_DEVICES");
    }

    void noDriveOnThisMachineSaysSo() {
        // The expectations hold only where the scan finds no drive, so a machine with one skips
        // the case.
        if (!DiscBurner().ScanDevices().isEmpty()) QSKIP("this machine has an optical drive");
        auto window = OpenDiscPage();
        QVERIFY(window);
        QComboBox* devices = window->Delivery()->Devices();
        // Exactly one entry, the placeholder, rather than an empty list.
        QCOMPARE(devices->count(), 1);
        QCOMPARE(devices->currentText(), Str(StringId::CAPTION_NO_DEVICES));
        // Also pins the table's own text, so a table entry changed to something else fails here
        // too.
        QCOMPARE(Str(StringId::CAPTION_NO_DEVICES), u"Нет доступных устройств"_s);
        QCOMPARE(window->Delivery()->Speeds()->count(), 0);
        CheckBurnCannotStart(*window);
    }

    // A pseudo-drive whose file cannot be opened is listed, and the page
    // names it as no burner instead of offering speeds.
    void pseudoDriveThatCannotWriteIsNoBurner() {
        // The directory missing/dir is never created, so the stdio: file cannot be opened.
        const QString address = u"stdio:"_s + work_.filePath(u"missing/dir/disc.iso"_s);
        // Set before the window is built and unset right after OpenDiscPage, so only this window
        // reads the address.
        qputenv("VORMAND_BURN_DEVICES", address.toUtf8());
        auto window = OpenDiscPage();
        qunsetenv("VORMAND_BURN_DEVICES");
        QVERIFY(window);
        QComboBox* devices = window->Delivery()->Devices();
        // Only the prefix "address:" is checked; whatever follows the colon is not.
        QVERIFY(devices->currentText().startsWith(address + u':'));
        QComboBox* speeds = window->Delivery()->Speeds();
        QCOMPARE(speeds->count(), 1);
        // The one entry in the speeds box is the reason burning is impossible, not a speed.
        QCOMPARE(speeds->currentText(), Str(StringId::MSG_INF_BURN_DEVICE));
        QCOMPARE(speeds->currentText(), u"Выбранное устройство не поддерживает запись файлов"_s);
        CheckBurnCannotStart(*window);
        // Reading the device must not create the folder the pseudo-drive names.
        QVERIFY(!QFile::exists(work_.filePath(u"missing"_s)));
    }
};

QTEST_MAIN(DeliveryDiscPageTest)
#include "delivery_disc_page_test.moc"
