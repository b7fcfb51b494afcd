// SPDX-License-Identifier: GPL-3.0-or-later
// The crash report: an exception that reaches the event loop opens the
// report (the first page without the restored-files group; the FTP page
// with its fields and the passwords masked), and a fatal signal leaves a
// report that the next start shows.
#include "app/services/crash_window.h"
#include "app/services/wizard_services.h"
#include "app/wizard/delivery_page.h"
#include "app/wizard/main_window.h"
#include "app/wizard/pages.h"
#include "app/localisation/message_box.h"
#include "core/support/version.h"
#include "core/sources/write_gate.h"
#include "core/texts/string_table.h"

#include "app/window_road.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vormand;
using namespace vormand::app;
using namespace Qt::StringLiterals;

namespace {

// An event handler that fails the way a fault in a page's code would.
class Faulty : public QObject {
public:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User) throw std::runtime_error("index out of range");
        return QObject::event(event);
    }
};

QStringList ReportOf(TExceptionForm* window) { return window->MessageMemo()->toPlainText().split(u'\n'); }

// A child that dies of a real fault, not of undefined behaviour a sanitizer
// would stop first.
void CrashAChild() {
    // The fault ends a forked child, not the test process. The child inherits the parent's signal
    // dispositions, so whatever InstallCrashReporting set for SIGSEGV runs in the child. The core
    // limit of zero keeps a core file from being written, and _exit(0) is reached only if raise
    // returns.
    const pid_t child = fork();
    if (child == 0) {
        rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        raise(SIGSEGV);
        _exit(0);
    }
    int status = 0;
    // A failing QCOMPARE here returns only from this helper, so callers must check
    // QTest::currentTestFailed themselves.
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), SIGSEGV);  // ended as the signal would
}

// This is null when no modal widget is active or when the active one is not a report.
TExceptionForm* OpenReport() { return qobject_cast<TExceptionForm*>(QApplication::activeModalWidget()); }

}  // namespace

class ServicesCrashTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir work_;
    std::unique_ptr<ScopedMessageBoxAnswerer> answerer_;
    QList<QUrl> opened_;

    std::unique_ptr<MainWindow> MakeWindow(const QString& source) {
        MainWindow::Options options;
        options.settingsFile = work_.filePath(u"settings.ini"_s);
        options.source = source;
        auto window = std::make_unique<MainWindow>(options);
        window->show();
        return window;
    }

    // The event is posted and then dispatched at once, so the exception leaves through Qt's
    // posted-event delivery rather than a direct call. The stack object outlives its event because
    // sendPostedEvents consumes it here. The method returns null if no report becomes the active
    // modal widget within qWaitFor's default time.
    TExceptionForm* Throw() {
        Faulty faulty;
        QCoreApplication::postEvent(&faulty, new QEvent(QEvent::User));
        QCoreApplication::sendPostedEvents(&faulty);
        TExceptionForm* report = nullptr;
        if (!QTest::qWaitFor([&] { return (report = OpenReport()) != nullptr; })) return nullptr;
        return report;
    }

private slots:
    // All test output goes to the temporary folder: the data home, the shared settings.ini and the
    // crash files.
    void initTestCase() {
        QVERIFY(work_.isValid());
        qputenv("XDG_DATA_HOME", work_.filePath(u"data"_s).toUtf8());
        // The start-up dialogs stay quiet: checked today, news switched off.
        QSettings settings(work_.filePath(u"settings.ini"_s), QSettings::IniFormat);
        settings.setValue(u"CheckUpdates"_s, QDateTime::currentDateTime().toString(Qt::ISODateWithMs));
        settings.setValue(u"ZorvNewsCheck"_s, false);
        settings.setValue(u"ReviewNoShow"_s, true);
        settings.setValue(u"IsFirstExecute"_s, false);
        // Every message box asked for during the run is answered with kIdYes, so no box waits for
        // a click.
        answerer_ = std::make_unique<ScopedMessageBoxAnswerer>([](const MessageBoxRequest&) { return kIdYes; });
    }

    void firstPageReport() {
        auto window = MakeWindow(QString());
        InstallCrashReporting(*window, work_.filePath(u"crash.txt"_s));
        TExceptionForm* report = Throw();
        QVERIFY(report != nullptr);
        QCOMPARE(report->windowTitle(), u"Vormand"_s);
        const QStringList lines = ReportOf(report);
        QCOMPARE(lines.value(0), u"Vormand "_s + OwnVersion());
        QCOMPARE(lines.value(1), u"Message: index out of range"_s);
        // The report is named by the line above it.
        QCOMPARE(QAccessible::queryAccessibleInterface(report->MessageMemo())->text(QAccessible::Name),
                 u"Пожалуйста, скопируйте и отправьте сообщение:"_s);
        QVERIFY(lines.value(2).startsWith(u"Resolution: "_s));
        QVERIFY(lines.contains(u"Step:0"_s));
        QVERIFY(lines.contains(u"Bit: 64-bit"_s));
        QVERIFY(!lines.contains(u"Restored Files: "_s));
        QVERIFY(!lines.contains(u"FTP: "_s));
        // A second error while the report is open opens no second window.
        Throw();
        QCOMPARE(window->findChildren<TExceptionForm*>().size(), 1);
        // The opener is replaced so that the Support click records its URL instead of starting a
        // browser.
        report->SetUrlOpener([this](const QUrl& url) { opened_ << url; });
        report->ButtonSupport()->click();
        QCOMPARE(opened_, QList<QUrl>{QUrl(Localization::BuiltInText(StringId::URL_SUPPORT))});
        // Support leaves the report open, while Cancel closes it and leaves the main window
        // running.
        QVERIFY(report->isVisible());
        report->ButtonCancel()->click();
        QVERIFY(window->isVisible());  // the program runs on
    }

    void ftpPageReportMasksPasswords() {
        // The fixture folder comes from KOLVEX_FIXTURES_DIR, and a FAT16 image serves as the
        // scanned source.
        const QString image = qEnvironmentVariable("KOLVEX_FIXTURES_DIR") + u"/fat/fat16.img"_s;
        QVERIFY(QFile::exists(image));
        auto window = MakeWindow(image);
        InstallCrashReporting(*window, work_.filePath(u"crash.txt"_s));
        QVERIFY(ScanFromDrivePage(*window));
        window->NextButton()->click();
        QSignalSpy restored(window.get(), &MainWindow::restoreFinished);
        window->Targets()->Button(3)->click();
        // The restore may take up to 60 s, and when it finishes the wizard must stand on the
        // FTP/DVD page.
        QVERIFY(restored.wait(60000));
        QCOMPARE(window->CurrentPage(), int(PageFTPDVD));
        window->Delivery()->Server()->setText(u"ftp.example.net"_s);
        window->Delivery()->Password()->setText(u"s3cret!"_s);

        TExceptionForm* report = Throw();
        QVERIFY(report != nullptr);
        const QStringList lines = ReportOf(report);
        QVERIFY(lines.contains(u"Step:8"_s));
        QVERIFY(lines.contains(u"Restored Files: "_s));
        QVERIFY(lines.contains(u"Selected Path: 3"_s));
        QVERIFY(lines.contains(u"Restored Folder: "_s + window->RestFolder()));
        QVERIFY(lines.contains(u"FTP: "_s));
        QVERIFY(lines.contains(u"Host: ftp.example.net"_s));
        QVERIFY(lines.contains(u"Password: ********"_s));
        // The whole memo text is checked, not the split lines, so the password cannot appear
        // anywhere, even inside a longer line.
        QVERIFY(!report->MessageMemo()->toPlainText().contains(u"s3cret"_s));
        QVERIFY(!lines.contains(u"DVD : "_s));
        report->ButtonCancel()->click();
    }

    void fatalSignalReportShownAtNextStart() {
        const QString path = work_.filePath(u"fatal.txt"_s);
        {
            auto window = MakeWindow(QString());
            InstallCrashReporting(*window, path);
            CrashAChild();
            // The first window lives only in this block, so it is destroyed before the second
            // start. A failed child check stops here.
            if (QTest::currentTestFailed()) return;
        }
        QVERIFY(QFile::exists(path));
        auto window = MakeWindow(QString());
        InstallCrashReporting(*window, path);
        TExceptionForm* report = nullptr;
        // At start-up the left report is a child of the window and may not be the active modal
        // widget, so it is looked up with findChild.
        QVERIFY(QTest::qWaitFor([&] { return (report = window->findChild<TExceptionForm*>()) != nullptr; }));
        const QStringList lines = ReportOf(report);
        QCOMPARE(lines.value(0), u"Vormand "_s + OwnVersion());
        QCOMPARE(lines.value(1), u"Message: Fatal signal 11 (SIGSEGV)"_s);
        QVERIFY(lines.contains(u"Step:0"_s));
        // Showing the report deletes its file, so a third start would show nothing.
        QVERIFY2(!QFile::exists(path), "shown once");
        report->ButtonCancel()->click();
    }

    // While the volume being scanned holds the report's folder, a fatal
    // signal writes nothing there, as the log does not.
    void fatalSignalWritesNothingOntoTheScannedVolume() {
        // Root is needed to mount, and mkntfs and ntfs-3g build and mount the NTFS image that
        // stands as the scanned volume.
        if (geteuid() != 0 || QStandardPaths::findExecutable(u"mkntfs"_s).isEmpty() ||
            QStandardPaths::findExecutable(u"ntfs-3g"_s).isEmpty())
            QSKIP("needs root, mkntfs and ntfs-3g");
        const QString image = work_.filePath(u"card.img"_s);
        const QString mnt = work_.filePath(u"card"_s);
        QVERIFY(QDir().mkpath(mnt));
        {
            QFile file(image);
            // 16 << 20 gives a 16 MiB image file for mkntfs to format.
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(16 << 20));
        }
        // The helper is true only when the program finishes within 60 s, exits normally and
        // returns 0.
        auto run = [](const QString& program, const QStringList& arguments) {
            QProcess process;
            process.start(program, arguments);
            return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
                   process.exitCode() == 0;
        };
        QVERIFY(run(u"mkntfs"_s, {u"-F"_s, u"-Q"_s, u"-q"_s, image}));
        if (!run(u"ntfs-3g"_s, {image, mnt})) QSKIP("FUSE not available");
        const QString path = mnt + u"/fatal.txt"_s;
        {
            auto window = MakeWindow(QString());
            // The image is named the scan source while the report path lies on its mount. Both
            // settings are put back afterwards so later tests start from the usual state.
            SetScanSource(image);
            InstallCrashReporting(*window, path);
            CrashAChild();
            SetScanSource(QString());
            AllowFatalSignalReport(true);
        }
        // Existence is checked before unmounting, since after umount the path would point into the
        // empty mount folder.
        const bool written = QFile::exists(path);
        run(u"umount"_s, {mnt});
        QVERIFY2(!written, "the report was written onto the scanned volume");
    }
};

// The program's own application class replaces QTEST_MAIN's default, so the crash reporting runs
// under the same application object as the program.
int main(int argc, char** argv) {
    VormandApplication app(argc, argv);
    ServicesCrashTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "services_crash_test.moc"
