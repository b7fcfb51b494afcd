// SPDX-License-Identifier: GPL-3.0-or-later
// The delivery pages in the window. FTP: the window keeps painting while an
// upload step waits on the server, and closing the window ends the upload
// at once, in the login and in the transfer. Disc, when nothing can burn:
// this machine's drive scan (no optical drive here) and a stdio: address
// libburn cannot open; the page says why and the burn button cannot start.
#include "app/localisation/message_box.h"
#include "app/wizard/delivery_page.h"
#include "app/wizard/main_window.h"
#include "app/wizard/options_page.h"
#include "app/wizard/pages.h"
#include "core/net/disc_burner.h"
#include "core/texts/string_table.h"
#include "core/texts/texts.h"

#include "app/window_road.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace vormand;
using namespace vormand::app;
using namespace Qt::StringLiterals;

// Takes the addresses the window asks the desktop to open (its welcome page
// on a first start), so none is opened.
class UrlSink : public QObject {
    Q_OBJECT
public slots:
    void open(const QUrl&) {}
};

// Counts the paints a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

class DeliveryPagesTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir work_;
    UrlSink urls_;
    QStringList asked_;
    QString declined_;  // the one question answered No
    std::unique_ptr<ScopedMessageBoxAnswerer> answerer_;

    // The wizard driven to a delivery page (2 disc, 3 FTP) with the files
    // restored (and the disc page's devices read).
    std::unique_ptr<MainWindow> OpenDeliveryPage(int target) {
        MainWindow::Options options;
        options.settingsFile = work_.filePath(u"settings.ini"_s);
        options.source = qEnvironmentVariable("KOLVEX_FIXTURES_DIR") + u"/fat/fat16.img"_s;
        auto window = std::make_unique<MainWindow>(options);
        window->show();
        if (!ScanFromDrivePage(*window)) return nullptr;
        window->NextButton()->click();
        QSignalSpy restored(window.get(), &MainWindow::restoreFinished);
        window->Targets()->Button(target)->click();
        if (!restored.wait(60000)) return nullptr;
        if (!QTest::qWaitFor([&] { return !window->DeliveryWork()->DiscBusy(); }, 30000)) return nullptr;
        return window;
    }

    // While the upload runs the page still paints when asked to.
    static bool Paints(QWidget* page) {
        PaintCounter counter;
        page->installEventFilter(&counter);
        page->update();
        const bool painted = QTest::qWaitFor([&] { return counter.paints > 0; }, 5000);
        page->removeEventFilter(&counter);
        return painted;
    }

    void StartUpload(MainWindow& window, int port) {
        vormand::app::DeliveryPage* page = window.Delivery();
        page->Server()->setText(u"127.0.0.1"_s);
        page->Port()->setText(QString::number(port));
        page->User()->setText(u"user"_s);
        page->Password()->setText(u"secret"_s);
        page->SavePassword()->setChecked(false);
        window.NextButton()->click();
    }

    // Nothing the user can press starts a burn, and no message comes.
    void CheckBurnCannotStart(MainWindow& window) {
        QCOMPARE(window.CurrentPage(), int(PageFTPDVD));
        QCOMPARE(window.InnerPage(), int(PageFilesDVD));
        vormand::app::DeliveryPage* page = window.Delivery();
        QVERIFY(page->isVisible());
        QVERIFY(!page->FreeSize()->isVisible());
        QVERIFY(!page->Speeds()->isEnabled());
        QVERIFY(!page->VolumeLabel()->isEnabled());
        QVERIFY(!page->DiscFolder()->isEnabled());
        QCOMPARE(window.NextButton()->text(), Str(StringId::CAPTION_BURN));
        QVERIFY(!window.NextButton()->isEnabled());
        QTest::mouseClick(window.NextButton(), Qt::LeftButton);
        QTest::keyClick(window.NextButton(), Qt::Key_Return);
        QTest::qWait(200);
        QCOMPARE(window.InnerPage(), int(PageFilesDVD));
        QVERIFY(asked_.isEmpty());
    }

private slots:
    void initTestCase() {
        QVERIFY(work_.isValid());
        QVERIFY2(!qEnvironmentVariable("KOLVEX_FIXTURES_DIR").isEmpty(), "run through ctest");
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
        qputenv("XDG_DATA_HOME", work_.filePath(u"data"_s).toUtf8());
        QDesktopServices::setUrlHandler(u"https"_s, &urls_, "open");
        answerer_ = std::make_unique<ScopedMessageBoxAnswerer>([this](const MessageBoxRequest& request) {
            asked_ << request.text;
            return request.text == declined_ ? kIdNo : kIdYes;
        });
    }

    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(u"https"_s); }

    void init() {
        asked_.clear();
        declined_.clear();
        qunsetenv("VORMAND_BURN_DEVICES");
    }

    // A server that accepts and never answers: the login step hangs. The
    // window paints meanwhile, and closing it ends the upload long before
    // the server's 10-second reply limit.
    void closingDuringAHangingLoginEndsTheUpload() {
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        QVERIFY(bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(listener, 4) == 0 &&
                getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0);
        auto window = OpenDeliveryPage(3);
        QVERIFY(window);
        QCOMPARE(window->InnerPage(), int(PageFilesFTP));
        StartUpload(*window, ntohs(address.sin_port));
        QVERIFY(window->DeliveryWork()->Uploading());
        QVERIFY(!window->NextButton()->isEnabled());
        QVERIFY(Paints(window->Delivery()));
        QTest::qWait(300);
        QVERIFY(window->DeliveryWork()->Uploading());
        QElapsedTimer clock;
        clock.start();
        QVERIFY(window->close());
        window.reset();
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(asked_.isEmpty());
        close(listener);
    }

    // A server that takes 1 KB a second: the transfer is running when the
    // window is closed; the question comes, Yes ends the upload with it.
    void closingDuringATransferAsksAndEndsIt() {
        QTemporaryDir root;
        QProcess server;
        server.setStandardErrorFile(QProcess::nullDevice());
        server.start(u"/usr/bin/python3"_s, {qEnvironmentVariable("KOLVEX_SOURCE_DIR") + u"/tests/servers/ftp_server.py"_s,
                                             u"--root"_s, root.path(), u"--read-limit"_s, u"1024"_s});
        QVERIFY(server.waitForReadyRead(10000));
        const int port = server.readLine().trimmed().toInt();
        auto window = OpenDeliveryPage(3);
        QVERIFY(window);
        StartUpload(*window, port);
        QListWidget* log = window->Delivery()->TransferLog();
        QVERIFY(QTest::qWaitFor([&] {
            return !log->findItems(u"Передается файл"_s, Qt::MatchStartsWith).isEmpty();
        }, 30000));
        QCOMPARE(window->InnerPage(), int(PageFTP));
        QVERIFY(window->NextButton()->isEnabled());  // the cancel button
        QVERIFY(Paints(window->Delivery()));
        QVERIFY(window->DeliveryWork()->Uploading());
        QElapsedTimer clock;
        clock.start();
        QVERIFY(window->close());
        // The server offers no TLS: the password went in clear after a Yes.
        QCOMPARE(asked_, (QStringList{Str(StringId::MSG_FTP_PLAIN_PASSWORD), Str(StringId::MSG_INF_CANCELRESTOREFTP)}));
        window.reset();
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        server.kill();
        server.waitForFinished();
    }

    // A No to sending the password unencrypted is kept for the server: the
    // next attempt is refused without asking, saying how to be asked again;
    // once the user has edited the server, the question comes back.
    void aNoToAPlainPasswordIsKeptUntilTheServerIsEdited() {
        QTemporaryDir root;
        QProcess server;
        server.setStandardErrorFile(QProcess::nullDevice());
        server.start(u"/usr/bin/python3"_s, {qEnvironmentVariable("KOLVEX_SOURCE_DIR") + u"/tests/servers/ftp_server.py"_s,
                                             u"--root"_s, root.path()});
        QVERIFY(server.waitForReadyRead(10000));
        const int port = server.readLine().trimmed().toInt();
        auto window = OpenDeliveryPage(3);
        QVERIFY(window);
        const QString question = Str(StringId::MSG_FTP_PLAIN_PASSWORD);
        const QString declined = FormatText(Str(StringId::MSG_FTP_PLAIN_DECLINED), {u"127.0.0.1"_s});
        declined_ = question;
        StartUpload(*window, port);
        QTRY_COMPARE_WITH_TIMEOUT(asked_, (QStringList{question, declined}), 30000);
        QCOMPARE(window->InnerPage(), int(PageFilesFTP));
        asked_.clear();
        window->NextButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(asked_, QStringList{declined}, 30000);
        // Typed by the user (the same address again): asked anew, and Yes sends.
        asked_.clear();
        declined_.clear();
        QLineEdit* address = window->Delivery()->Server();
        QTest::keyClick(address, Qt::Key_End);
        QTest::keyClick(address, Qt::Key_Backspace);
        QTest::keyClicks(address, u"1"_s);
        QCOMPARE(address->text(), u"127.0.0.1"_s);
        window->NextButton()->click();
        QTRY_VERIFY2_WITH_TIMEOUT(asked_.contains(Str(StringId::CAPTION_FTP_DONE)), qPrintable(asked_.join(u'|')), 30000);
        QCOMPARE(asked_.first(), question);
        window.reset();
        server.kill();
        server.waitForFinished();
    }

    // The drives are read on a worker: the page opens at once with the burn
    // button off, and the device with its free space follows.
    void discPageOpensBeforeItsDeviceIsRead() {
        const QString address = u"stdio:"_s + work_.filePath(u"disc.iso"_s);
        qputenv("VORMAND_BURN_DEVICES", address.toUtf8());
        auto window = OpenDeliveryPage(2);
        qunsetenv("VORMAND_BURN_DEVICES");
        QVERIFY(window);
        QVERIFY(window->NextButton()->isEnabled());
        window->BackButton()->click();
        QSignalSpy shown(window->DeliveryWork(), &DeliverySession::discDevicesShown);
        window->Targets()->Button(2)->click();
        QCOMPARE(window->InnerPage(), int(PageFilesDVD));
        QVERIFY(window->DeliveryWork()->DiscBusy());
        QVERIFY(!window->NextButton()->isEnabled());
        QVERIFY(!window->Delivery()->Devices()->isEnabled());
        QVERIFY(!window->Delivery()->FreeSize()->isVisible());
        QVERIFY(shown.wait(30000));
        QVERIFY(window->Delivery()->Devices()->isEnabled());
        QVERIFY(window->Delivery()->Devices()->currentText().startsWith(address + u':'));
        QVERIFY(window->Delivery()->FreeSize()->isVisible());
        QVERIFY(window->NextButton()->isEnabled());
        // Leaving while a reading is on its way: it shows nothing later.
        window->BackButton()->click();
        window->Targets()->Button(2)->click();
        window->BackButton()->click();
        QTest::qWait(300);
        QCOMPARE(window->CurrentPage(), int(PageSelectPath));
        QCOMPARE(window->Delivery()->Devices()->count(), 0);
        QVERIFY(asked_.isEmpty());
    }

    void noDriveOnThisMachineSaysSo() {
        if (!DiscBurner().ScanDevices().isEmpty()) QSKIP("this machine has an optical drive");
        auto window = OpenDeliveryPage(2);
        QVERIFY(window);
        QComboBox* devices = window->Delivery()->Devices();
        QCOMPARE(devices->count(), 1);
        QCOMPARE(devices->currentText(), Str(StringId::CAPTION_NO_DEVICES));
        QCOMPARE(Str(StringId::CAPTION_NO_DEVICES), u"Нет доступных устройств"_s);
        QCOMPARE(window->Delivery()->Speeds()->count(), 0);
        CheckBurnCannotStart(*window);
    }

    // A pseudo-drive whose file cannot be opened is listed, and the page
    // names it as no burner instead of offering speeds.
    void pseudoDriveThatCannotWriteIsNoBurner() {
        const QString address = u"stdio:"_s + work_.filePath(u"missing/dir/disc.iso"_s);
        qputenv("VORMAND_BURN_DEVICES", address.toUtf8());
        auto window = OpenDeliveryPage(2);
        qunsetenv("VORMAND_BURN_DEVICES");
        QVERIFY(window);
        QComboBox* devices = window->Delivery()->Devices();
        QVERIFY(devices->currentText().startsWith(address + u':'));
        QComboBox* speeds = window->Delivery()->Speeds();
        QCOMPARE(speeds->count(), 1);
        QCOMPARE(speeds->currentText(), Str(StringId::MSG_INF_BURN_DEVICE));
        QCOMPARE(speeds->currentText(), u"Выбранное устройство не поддерживает запись файлов"_s);
        CheckBurnCannotStart(*window);
        QVERIFY(!QFile::exists(work_.filePath(u"missing"_s)));
    }
};

QTEST_MAIN(DeliveryPagesTest)
#include "delivery_pages_test.moc"
