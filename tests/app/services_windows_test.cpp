// SPDX-License-Identifier: GPL-3.0-or-later
// The update, news and review windows against local servers: the update
// window's three outcomes, the start-up check that stays hidden unless a
// newer version exists, a silent server that costs nothing but its
// time-out, the news window and its check box, the review prompt's answers.
#include "app/services/news_window.h"
#include "app/services/review_window.h"
#include "app/services/update_window.h"
#include "app/wizard/main_window.h"
#include "core/support/version.h"
#include "core/local_web_server.h"
#include "core/texts/string_table.h"

#include <QApplication>
#include <QBuffer>
#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace vormand;
using namespace Qt::StringLiterals;

namespace {

// Context hands out this fixed moment as "now", so the stored check moments can be compared
// exactly.
const QDateTime kNow(QDate(2026, 12, 13), QTime(12, 0), Qt::UTC);

// Solid image bytes are encoded as PNG in memory for the server. The 360×200 picture is expected
// back at 180×100, half its size.
QByteArray PngOf(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

}  // namespace

class ServicesWindowsTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    std::unique_ptr<QSettings> store_;
    QList<QUrl> opened_;

    // Each call builds a fresh context over the current store_ and points it at the local server.
    // The server's certificate serves as the CA so the HTTPS mode verifies. Opened URLs are
    // recorded and reported as successes.
    ServicesContext Context(const LocalWebServer& server) {
        ServicesContext context = MakeServicesContext(store_.get());
        context.addresses.updateList = server.Url(u"/updates.dat"_s);
        context.addresses.newsFile = server.Url(u"/news.dat"_s);
        context.addresses.newsPicture = server.Url(u"/news.png"_s);
        context.caFile = server.Certificate();
        context.timeouts.connectMs = 3000;
        context.timeouts.totalMs = 5000;
        context.openUrl = [this](const QUrl& url) {
            opened_ << url;
            return true;
        };
        context.now = [] { return kNow; };
        return context;
    }

private slots:
    void initTestCase() { qputenv("XDG_DATA_HOME", dir_.filePath(u"data"_s).toUtf8()); }

    // Each test function starts with an empty settings file, so moments and ids stored by one test
    // never reach the next.
    void init() {
        QFile::remove(dir_.filePath(u"s.ini"_s));
        store_ = std::make_unique<QSettings>(dir_.filePath(u"s.ini"_s), QSettings::IniFormat);
        opened_.clear();
    }

    // Outcome codes: 3 means a newer version was found, 2 means none is newer, and 1 means the
    // check failed. Each list is served as UTF-16 with CRLF lines: version, date, then news lines.
    // The two error rows ask for paths other than the served file.
    void updateWindowOutcomes_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("outcome");
        QTest::newRow("newer, three lines") << "/updates.dat" << "1.4\r\n01.12.2026\r\nFaster scans\r\n" << 3;
        QTest::newRow("same version") << "/updates.dat" << OwnVersion() + u"\r\n01.12.2026\r\nx\r\n"_s << 2;
        QTest::newRow("older by number") << "/updates.dat" << "0.05\r\n01.12.2026\r\nx\r\n" << 2;
        QTest::newRow("cut download") << "/truncated" << "" << 1;
        QTest::newRow("http error") << "/error" << "" << 1;
    }

    // The title and the checking label are compared straight after opening, before any answer
    // comes in.
    void updateWindowOutcomes() {
        QFETCH(QString, path);
        QFETCH(QString, list);
        QFETCH(int, outcome);
        LocalWebServer server(LocalWebServer::Mode::Https);
        QVERIFY(server.Ok());
        server.Serve(u"updates.dat"_s, LocalWebServer::Utf16File(list));
        ServicesContext context = Context(server);
        context.addresses.updateList = server.Url(path);
        TFormUpdate* window = CheckForUpdatesFromMenu(context, nullptr);
        QVERIFY(window->isVisible());
        QCOMPARE(window->windowTitle(), u"Обновление"_s);
        QCOMPARE(window->LabelCheck()->text(), u"Проверка наличия обновлений..."_s);
        QTRY_VERIFY_WITH_TIMEOUT(window->Outcome() != 0, 10000);
        QCOMPARE(window->Outcome(), outcome);
        // The check moment is stored as kNow on every row, failed downloads included.
        QCOMPARE(ReadMoment(*store_, u"CheckUpdates"_s), kNow);
        if (outcome == 3) {
            QVERIFY(window->PanelClient()->isVisible());
            QVERIFY(!window->PanelCheck()->isVisible());
            QCOMPARE(window->LabelVersion()->text(), u"1.4"_s);
            QCOMPARE(window->NewsLine(1)->text(), u"• Faster scans"_s);
            // The list holds one news line, so the second line stays hidden.
            QVERIFY(!window->NewsLine(2)->isVisible());
            QCOMPARE(window->ButtonMiddle()->text(), u"Скачать обновление"_s);
            window->ButtonMiddle()->click();
            QCOMPARE(opened_, QList<QUrl>{QUrl(Localization::BuiltInText(StringId::URL_DOWNLOAD))});
            window->ButtonClose()->click();
        } else {
            QVERIFY(window->PanelCheck()->isVisible());
            QCOMPARE(window->LabelCheck()->text(), Str(outcome == 1 ? StringId::MSG_ERR_NOT_CHECK_UPDATES
                                                                     : StringId::MSG_INF_NONE_NEW_VERSION));
            QCOMPARE(window->ButtonCancel()->text(), u"Закрыть"_s);
            window->ButtonCancel()->click();
        }
        // Closing the window deletes it, which the guarded pointer shows by turning null.
        QPointer<TFormUpdate> gone(window);
        QTRY_VERIFY(gone.isNull());
    }

    void startupCheckShowsOnlyANewerVersion() {
        LocalWebServer server(LocalWebServer::Mode::Http);
        QVERIFY(server.Ok());
        QWidget owner;
        server.Serve(u"updates.dat"_s, LocalWebServer::Utf16File(OwnVersion() + u"\r\n-\r\nx\r\n"_s));
        // True means a check was started. With only the same version on the server the window
        // never stays open.
        QVERIFY(CheckForUpdatesOnStart(Context(server), &owner));
        QTRY_VERIFY(ReadMoment(*store_, u"CheckUpdates"_s).has_value());
        QTRY_VERIFY(owner.findChildren<TFormUpdate*>().isEmpty());
        // Checked today: the next start leaves it alone.
        QVERIFY(!CheckForUpdatesOnStart(Context(server), &owner));

        // A check five days old lets the start-up check run again, and 1.5 with two news lines is
        // newer.
        WriteMoment(*store_, u"CheckUpdates"_s, kNow.addDays(-5));
        server.Serve(u"updates.dat"_s, LocalWebServer::Utf16File(u"1.5\r\n-\r\nOne\r\nTwo\r\n"_s));
        QVERIFY(CheckForUpdatesOnStart(Context(server), &owner));
        TFormUpdate* window = nullptr;
        QTRY_VERIFY((window = owner.findChild<TFormUpdate*>()) != nullptr && window->isVisible());
        QCOMPARE(window->Outcome(), 3);
        QCOMPARE(window->NewsLine(2)->text(), u"• Two"_s);
        window->ButtonClose()->click();
    }

    // The Hang server never answers, and the total time-out is cut to 1.5 s.
    void silentServerKeepsTheWindowResponsive() {
        LocalWebServer server(LocalWebServer::Mode::Hang);
        QVERIFY(server.Ok());
        ServicesContext context = Context(server);
        context.timeouts.totalMs = 1500;
        QElapsedTimer clock;
        clock.start();
        TFormUpdate* window = CheckForUpdatesFromMenu(context, nullptr);
        // The event loop keeps turning while the server keeps silent.
        qint64 last = clock.elapsed();
        // A 20 ms ticker records the longest gap between its ticks. A gap under 500 ms shows the
        // wait never blocked the event loop.
        qint64 longestGap = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] {
            longestGap = qMax(longestGap, clock.elapsed() - last);
            last = clock.elapsed();
        });
        ticker.start(20);
        QTRY_VERIFY_WITH_TIMEOUT(window->Outcome() != 0, 10000);
        QCOMPARE(window->Outcome(), 1);
        // 8 s leaves margin over the 1.5 s time-out plus the connection time.
        QVERIFY2(clock.elapsed() < 8000, "gave up within its time-out");
        QVERIFY2(longestGap < 500, qPrintable(u"longest pause %1 ms"_s.arg(longestGap)));
        window->ButtonCancel()->click();

        // Cancelled while checking: the answer that comes later changes nothing.
        store_->remove(u"CheckUpdates"_s);
        TFormUpdate* cancelled = CheckForUpdatesFromMenu(context, nullptr);
        QPointer<TFormUpdate> watch(cancelled);
        cancelled->ButtonCancel()->click();
        QTRY_VERIFY(watch.isNull());
        // The wait of 2 s outlasts the 1.5 s time-out, so any late answer would have arrived and
        // written the key.
        QTest::qWait(2000);
        QVERIFY(!store_->contains(u"CheckUpdates"_s));
    }

    void newsWindowShowsANewerAnnouncement() {
        LocalWebServer server(LocalWebServer::Mode::Http);
        QVERIFY(server.Ok());
        server.Serve(u"news.dat"_s, LocalWebServer::Utf16File(
                                        u"Active=1\r\nNewsID=8\r\nTitle=Vormand 2\r\nButtonCaption=Подробнее\r\n"
                                        u">> BEGIN_NEWS_BLOCK\r\nNew formats <b>and</b> speed.\r\n>> END_NEWS_BLOCK\r\n"_s));
        server.Serve(u"news.png"_s, PngOf(360, 200));
        // The stored last id of 7 makes NewsID 8 newer.
        store_->setValue(u"ZorvNewsLastId"_s, 7);
        QWidget owner;
        // With the third argument true no check starts, and with it false the check runs and the
        // window opens.
        QVERIFY(!CheckNewsOnStart(Context(server), &owner, true));
        QVERIFY(CheckNewsOnStart(Context(server), &owner, false));
        TFormNews* news = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((news = qobject_cast<TFormNews*>(QApplication::activeModalWidget())) != nullptr, 10000);
        QCOMPARE(news->windowTitle(), u"Zorv Software News"_s);
        QCOMPARE(news->LabelTitle()->text(), u"Vormand 2"_s);
        QCOMPARE(news->LabelTextNews()->text(), u"New formats <b>and</b> speed."_s);
        // Plain text format shows the served tags literally instead of rendering them.
        QCOMPARE(news->LabelTextNews()->textFormat(), Qt::PlainText);
        QCOMPARE(news->Picture()->pixmap().size(), QSize(180, 100));
        QCOMPARE(news->ButtonURL()->text(), u"Подробнее"_s);
        news->ButtonURL()->click();
        QCOMPARE(opened_.value(0),
                 QUrl(u"https://news.zorv-software.example/news/8/?utm_source=softnews&utm_medium=vormand"_s));
        news->CheckBox()->setChecked(false);
        QPointer<TFormNews> closing(news);
        news->ButtonClose()->click();
        QTRY_VERIFY(closing.isNull());
        // Closing stores the shown id, and the unticked box turns the news check off.
        QCOMPARE(store_->value(u"ZorvNewsLastId"_s).toInt(), 8);
        QCOMPARE(store_->value(u"ZorvNewsCheck"_s).toBool(), false);
        // Unticked: no news check ever after.
        WriteMoment(*store_, u"ZorvNewsLast"_s, kNow.addDays(-30));
        // With the check switched off, even a last check 30 days back starts nothing.
        QVERIFY(!CheckNewsOnStart(Context(server), &owner, false));

        // The same id again is not shown.
        store_->setValue(u"ZorvNewsCheck"_s, true);
        ServicesContext later = Context(server);
        later.now = [] { return kNow.addDays(3); };
        // Three days later the check runs, but id 8 is not above the stored 8, so no window
        // appears within 1.5 s.
        QVERIFY(CheckNewsOnStart(later, &owner, false));
        QTest::qWait(1500);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }

    void mainWindowStartupAndMenuChecks() {
        LocalWebServer server(LocalWebServer::Mode::Http);
        QVERIFY(server.Ok());
        server.Serve(u"updates.dat"_s, LocalWebServer::Utf16File(u"1.4\r\n-\r\nNews\r\n"_s));
        const QString settingsFile = dir_.filePath(u"main.ini"_s);
        {
            QSettings settings(settingsFile, QSettings::IniFormat);
            settings.setValue(u"IsFirstExecute"_s, false);
            settings.setValue(u"ReviewNoShow"_s, true);
            // The main window reads the update list's address from its settings file, here the
            // local server's. No CheckUpdates moment is stored.
            settings.setValue(u"UrlUpdateList"_s, server.Url(u"/updates.dat"_s).toString());
        }
        app::MainWindow::Options options;
        options.settingsFile = settingsFile;
        app::MainWindow window(options);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // TimerDialogs: no check for 5 days, so the update check runs and finds 1.4.
        TFormUpdate* shown = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((shown = window.findChild<TFormUpdate*>()) != nullptr && shown->isVisible(), 10000);
        QCOMPARE(shown->Outcome(), 3);
        QPointer<TFormUpdate> first(shown);
        shown->ButtonClose()->click();
        QTRY_VERIFY(first.isNull());

        // The menu checks again at once, whatever the date.
        QAction* menuItem = window.MainMenu()->findChild<QAction*>(u"PItem_Updates"_s);
        QVERIFY(menuItem != nullptr);
        // The menu item is found by its object name, and triggering it starts a check at once even
        // though one just ran.
        menuItem->trigger();
        QTRY_VERIFY_WITH_TIMEOUT((shown = window.findChild<TFormUpdate*>()) != nullptr && shown->Outcome() == 3, 10000);
        shown->ButtonClose()->click();
    }

    void reviewPromptAnswers() {
        LocalWebServer server(LocalWebServer::Mode::Http);
        QVERIFY(server.Ok());
        ServicesContext context = Context(server);
        // The first call only notes the first start, with no prompt.
        QVERIFY(!ShowReviewPrompt(context, nullptr));  // notes the first start
        WriteMoment(*store_, u"LastReviewDate"_s, kNow.addDays(-5));
        QVERIFY(ShowReviewPrompt(context, nullptr));
        auto* review = qobject_cast<TFormReview*>(QApplication::activeModalWidget());
        QVERIFY(review != nullptr);
        QCOMPARE(review->windowTitle(), u"Оставьте ваш отзыв о программе"_s);
        // Cancel with the box unticked sets no ReviewNoShow but stamps LastReviewDate with kNow,
        // so the prompt can return later.
        review->ButtonCancel()->click();  // box unticked: it comes back
        QVERIFY(!store_->contains(u"ReviewNoShow"_s));
        QCOMPARE(ReadMoment(*store_, u"LastReviewDate"_s), kNow);

        WriteMoment(*store_, u"LastReviewDate"_s, kNow.addDays(-15));
        QVERIFY(ShowReviewPrompt(context, nullptr));
        review = qobject_cast<TFormReview*>(QApplication::activeModalWidget());
        QVERIFY(review != nullptr);
        // The second review button opens the feature-request URL and sets ReviewNoShow.
        review->ButtonReview2()->click();
        QCOMPARE(opened_, QList<QUrl>{QUrl(Localization::BuiltInText(StringId::URL_FEATURE_REQUEST))});
        QVERIFY(store_->value(u"ReviewNoShow"_s).toBool());
        // Once ReviewNoShow is set, even a 100-day-old date brings no prompt.
        WriteMoment(*store_, u"LastReviewDate"_s, kNow.addDays(-100));
        QVERIFY(!ShowReviewPrompt(context, nullptr));
    }
};

QTEST_MAIN(ServicesWindowsTest)
#include "services_windows_test.moc"
