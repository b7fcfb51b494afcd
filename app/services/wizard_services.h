// SPDX-License-Identifier: GPL-3.0-or-later
// The online services and the crash report wired to the main window: the
// start-up dialogs, the menu's update check, and the report's context
// read from the wizard's state and the delivery page in use.
#pragma once

#include "app/services/services_context.h"
#include "core/support/crash_report.h"

#include <QString>
#include <QUrl>

#include <functional>

class QMenu;
class QSettings;

namespace vormand::app {

class MainWindow;

// Opens a web page, an FTP folder or a local folder, never a program.
void OpenAddress(const QUrl& url);

// The header's main menu: the program's pages, the update check, the
// settings (openSettings), About and Exit.
QMenu* BuildMainMenu(QWidget& window, QSettings* store, std::function<void()> openSettings);

// TimerDialogs' sequence: the update check, else the news, else the review prompt.
void RunStartupServices(const ServicesContext& context, QWidget* owner, bool firstRun);

// The crash report's context as the window stands now; without readDisks
// the drive's size and the restored files' count are left out.
CrashContext CollectCrashContext(MainWindow& window, const QString& message, bool readDisks = true);

// The report file a fatal signal writes (in the application-data folder).
QString FatalReportPath();

// Crash reporting for the program: the handler's context and support page,
// the fatal-signal handler (its context kept current at every page), and
// the report a fatal signal left last time, shown now.
void InstallCrashReporting(MainWindow& window, const QString& reportPath = FatalReportPath());

}  // namespace vormand::app
