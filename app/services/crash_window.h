// SPDX-License-Identifier: GPL-3.0-or-later
// The crash report: the error window with the report to copy, the
// application whose notify() catches what reaches the event loop, and the
// fatal-signal handler whose report is shown at the next start.
#pragma once

#include "core/support/crash_report.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QUrl>

#include <functional>

class QPlainTextEdit;
class QPushButton;

namespace vormand {

class TExceptionForm : public QDialog {
    Q_OBJECT
public:
    TExceptionForm(const QStringList& lines, QUrl supportPage, QWidget* parent = nullptr);

    void SetUrlOpener(std::function<void(const QUrl&)> opener) { opener_ = std::move(opener); }
    QPlainTextEdit* MessageMemo() const { return memo_; }
    QPushButton* ButtonSupport() const { return support_; }
    QPushButton* ButtonCancel() const { return cancel_; }

private:
    QUrl supportPage_;
    std::function<void(const QUrl&)> opener_;
    QPlainTextEdit* memo_ = nullptr;
    QPushButton* support_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// Where the report's context comes from (the main window), and where the
// support button leads.
struct CrashReporting {
    std::function<CrashContext(const QString& message)> context;
    QUrl supportPage;
    std::function<void(const QUrl&)> openUrl;
    QPointer<QWidget> owner;
};
void SetCrashReporting(CrashReporting reporting);

// Builds the report for a message and opens the error window (one at a time;
// an error while it is open is only logged). The program runs on.
TExceptionForm* ReportCrash(const QString& message);

class VormandApplication : public QApplication {
    Q_OBJECT
public:
    VormandApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) write a report to
// reportPath with async-signal-safe calls only, then end the program as the
// signal would. The report holds the lines last given to
// UpdateFatalSignalContext.
void InstallFatalSignalHandler(const QString& reportPath);
void UpdateFatalSignalContext(const QStringList& reportLines);
// Whether a fatal signal may write the report now (not while its folder
// lies on the volume being scanned).
void AllowFatalSignalReport(bool allowed);
// The report a fatal signal left, removed from disk; empty when none.
QStringList TakePendingCrashReport(const QString& reportPath);

}  // namespace vormand
