// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/services/wizard_services.h"

#include "app/dialogs/about_dialog.h"
#include "app/localisation/message_box.h"
#include "app/services/crash_window.h"
#include "app/services/news_window.h"
#include "app/services/review_window.h"
#include "app/services/update_window.h"
#include "app/wizard/delivery_page.h"
#include "app/wizard/main_window.h"
#include "core/support/version.h"
#include "core/support/app_data.h"
#include "core/recovery/restore.h"
#include "core/sources/write_gate.h"
#include "core/texts/string_table.h"
#include "core/wizard/question.h"

#include <QDesktopServices>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>

#include <memory>

namespace vormand::app {

using namespace Qt::StringLiterals;

// Each step runs only when the one before it declined: once CheckForUpdatesOnStart has started a
// hidden check, neither the news nor the review prompt is shown in this run, even if that check
// later finds nothing newer.
void RunStartupServices(const ServicesContext& context, QWidget* owner, bool firstRun) {
    WriteLog(u"Показ диалогов начало"_s);
    WriteLog(u"Проверяем обновленьки"_s);
    if (CheckForUpdatesOnStart(context, owner)) {
        WriteLog(u"Диалог проверки обновлений"_s);
        return;
    }
    WriteLog(u"Проверяем новости"_s);
    // firstRun reaches only the news check; a true result also skips the review prompt.
    if (CheckNewsOnStart(context, owner, firstRun)) return;
    WriteLog(u"Новостей нет"_s);
    ShowReviewPrompt(context, owner);
}

void OpenAddress(const QUrl& url) {
    if (!WizardController::MayOpen(url)) return;
    // A page the controller does not allow is dropped silently; only a refused openUrl shows a
    // notice.
    if (!QDesktopServices::openUrl(url)) AskThrough(CannotOpenNotice(url));
}

QMenu* BuildMainMenu(QWidget& window, QSettings* store, std::function<void()> openSettings) {
    // The menu is a child of the window, so Qt deletes it with the window; the slots capture the
    // window by reference on that basis.
    auto* menu = new QMenu(&window);
    menu->setObjectName(u"PopupMenuMain"_s);
    menu->setAccessibleName(u"Главное меню"_s);
    auto add = [&window, menu](const QString& name, const QString& text, auto slot) {
        QAction* action = menu->addAction(text);
        action->setObjectName(name);
        // The window is the connection's context, so every item is disconnected once the window is
        // destroyed.
        QObject::connect(action, &QAction::triggered, &window, slot);
    };
    auto page = [store](const QString& key, StringId fallback) {
        // StoredLink is called when the item is triggered, not when the menu is built, so each
        // click reads the store as it stands then.
        return [store, key, fallback] { OpenAddress(WizardController::StoredLink(store, key, fallback)); };
    };
    add(u"PItem_Site"_s, u"Сайт программы"_s, page(u"UrlSite"_s, StringId::URL_SITE));
    add(u"PItem_Help"_s, u"Онлайн-справка"_s, page(u"UrlHelp"_s, StringId::URL_TUTORIAL));
    add(u"PItem_Support"_s, u"Техническая поддержка"_s, page(u"UrlSupport"_s, StringId::URL_SUPPORT));
    menu->addSeparator();
    add(u"PItem_Updates"_s, u"Проверить обновления"_s, [&window, store] {
        WriteLog(u"Проверяем обновленьки"_s);
        // A fresh context is made from the store on each click, so each check gets its own window.
        CheckForUpdatesFromMenu(MakeServicesContext(store), &window);
    });
    add(u"PItem_Settings"_s, u"Настройки программы"_s, std::move(openSettings));
    add(u"PItem_About"_s, u"О программе"_s, [&window, store] {
        // Window-modal without a nested event loop.
        auto* about = new TFormAbout(ReadProductAddresses(store), &window);
        // open() returns at once; WA_DeleteOnClose frees the dialog when it closes, so nothing
        // else keeps or deletes it.
        about->setAttribute(Qt::WA_DeleteOnClose);
        about->SetUrlOpener([](const QUrl& url) {
            OpenAddress(url);
            // OpenAddress reports its own failures, so the opener always tells the dialog it
            // handled the address.
            return true;
        });
        about->open();
    });
    menu->addSeparator();
    // Closing the window, rather than quitting, lets the window's own close handling run.
    add(u"PItem_Exit"_s, u"Выход"_s, [&window] { window.close(); });
    return menu;
}

CrashContext CollectCrashContext(MainWindow& window, const QString& message, bool readDisks) {
    CrashContext c;
    c.productName = Str(StringId::PRODUCT_NAME);
    c.version = OwnVersion();
    c.message = message;
    // Without a screen the two sizes keep their defaults.
    if (const QScreen* screen = window.screen()) {
        c.screenWidth = screen->geometry().width();
        c.screenHeight = screen->geometry().height();
    }
    if (const QWidget* active = QApplication::activeWindow())
        c.activeForm = QString::fromLatin1(active->metaObject()->className());
    // DescribeSystem runs once per process, on the first report; later reports reuse the same
    // description.
    static const SystemDescription system = DescribeSystem();
    c.system = system;
    c.step = window.CurrentPage();
    c.selectedDisk = window.SelectedDisk();
    // The drive is read only with readDisks, and never for an empty selection or the value "1"; if
    // GetDriveSpaceTexts returns nothing, both texts stay empty.
    if (readDisks && !c.selectedDisk.isEmpty() && c.selectedDisk != u"1") {
        if (const std::optional<DriveSpace> space = window.Drives().GetDriveSpaceTexts(c.selectedDisk)) {
            c.diskSize = space->totalText;
            c.diskFree = space->freeText;
        }
    }
    c.selectedPath = static_cast<int>(window.SelectedPath());
    c.restoredFolder = window.RestFolder();
    if (readDisks && !c.restoredFolder.isEmpty()) {
        // Counting the restored folder walks the disk, so it is also gated by readDisks.
        const FolderCount count = CountFolderFiles(c.restoredFolder);
        c.restoredCount = count.count;
        c.restoredBytes = count.bytes;
    }
    if (c.step == PageFTPDVD) {
        const int inner = window.InnerPage();
        // The delivery page serves both targets: either FTP inner page gives the FTP fields, and
        // any other inner page gives the disc fields.
        if (inner == PageFilesFTP || inner == PageFTP)
            c.ftp = window.Delivery()->FtpFieldsShown();
        else
            c.disc = window.Delivery()->DiscFieldsShown();
    }
    return c;
}

QString FatalReportPath() {
    try {
        const QString folder = GetAppDataFolder();
        // The folder is joined with no separator added; an empty folder or an AppDataError gives
        // an empty path.
        if (!folder.isEmpty()) return folder + u"crash-report.txt"_s;
    } catch (const AppDataError&) {
    }
    return {};
}

void InstallCrashReporting(MainWindow& window, const QString& reportPath) {
    CrashReporting reporting;
    reporting.owner = &window;
    // Through the QPointer, a report raised after the window is gone still carries the product,
    // version, message and system, but no wizard state.
    reporting.context = [watched = QPointer<MainWindow>(&window)](const QString& message) {
        if (watched) return CollectCrashContext(*watched, message);
        CrashContext context;
        context.productName = Str(StringId::PRODUCT_NAME);
        context.version = OwnVersion();
        context.message = message;
        context.system = DescribeSystem();
        return context;
    };
    // The support page is read once, here, not for each report.
    reporting.supportPage = ReadServiceAddresses(window.Store()).support;
    SetCrashReporting(std::move(reporting));
    // An empty path installs no fatal-signal handler and shows no earlier report; the ordinary
    // reporting set above stays.
    if (reportPath.isEmpty()) return;

    // The earlier run's report is read before the handler that writes to the same path is
    // installed.
    const QStringList pending = TakePendingCrashReport(reportPath);
    InstallFatalSignalHandler(reportPath);
    auto refresh = [&window, reportPath] {
        // Kept current cheaply at every page: no disk is read for it.
        UpdateFatalSignalContext(CrashReportLines(CollectCrashContext(window, QString(), false)));
        AllowFatalSignalReport(ReportMayBeWritten(reportPath));
    };
    // Called once now, so the handler has a context before the first page change.
    refresh();
    // Every page change refreshes both the context and whether the report file may be written.
    QObject::connect(&window, &MainWindow::pageChanged, &window, refresh);
    if (!pending.isEmpty()) {
        // Deferred to the event loop so the report dialog opens after start-up has returned; it is
        // window-modal and deleted when closed.
        QTimer::singleShot(0, &window, [&window, pending] {
            auto* report = new TExceptionForm(pending, ReadServiceAddresses(window.Store()).support, &window);
            report->setAttribute(Qt::WA_DeleteOnClose);
            report->open();
        });
    }
}

}  // namespace vormand::app
