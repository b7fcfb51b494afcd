// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/services/crash_window.h"

#include "app/controls/skin.h"
#include "app/localisation/localize_form.h"
#include "app/services/wizard_services.h"
#include "core/support/version.h"
#include "core/support/app_data.h"
#include "core/net/online_services.h"
#include "core/texts/string_table.h"
#include "core/support/usage_reporter.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <atomic>
#include <csignal>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

namespace vormand {

using namespace Qt::StringLiterals;

TExceptionForm::TExceptionForm(const QStringList& lines, QUrl supportPage, QWidget* parent)
    : QDialog(parent), supportPage_(std::move(supportPage)) {
    setObjectName(u"ExceptionForm"_s);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(u"QDialog#ExceptionForm { background: white; }"_s);

    auto* mail = new QLabel(this);
    mail->setObjectName(u"ImageMail"_s);
    mail->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(48, 48));
    auto* title1 = new QLabel(
        u"В процессе работы программы обнаружена ошибка. Просьба сообщить о ней в службу поддержки."_s, this);
    title1->setObjectName(u"LabelTitle1"_s);
    title1->setWordWrap(true);
    QFont bold = title1->font();
    bold.setBold(true);
    title1->setFont(bold);
    auto* title2 = new QLabel(u"Пожалуйста, скопируйте и отправьте сообщение:"_s, this);
    title2->setObjectName(u"LabelTitle2"_s);
    memo_ = new QPlainTextEdit(this);
    memo_->setObjectName(u"MessageMemo"_s);
    // The label above names the report for screen readers, in every language.
    title2->setBuddy(memo_);
    memo_->setReadOnly(true);
    // The report is read-only but selectable, so it can be copied. No wrap keeps each report line
    // on one line.
    memo_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo_->setPlainText(lines.join(u'\n'));
    support_ = new QPushButton(u"Служба поддержки"_s, this);
    support_->setObjectName(u"ButtonSupport"_s);
    support_->setDefault(true);
    support_->setFont(bold);
    SetSkinSection(support_, u"BUTTON_ACCENT"_s);
    cancel_ = new QPushButton(u"Отмена"_s, this);
    cancel_->setObjectName(u"ButtonCancel"_s);

    auto* top = new QHBoxLayout;
    top->addWidget(mail, 0, Qt::AlignTop);
    top->addWidget(title1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(support_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 14);
    layout->addLayout(top);
    layout->addWidget(title2);
    layout->addWidget(memo_, 1);
    layout->addLayout(buttons);

    // A URL opener given through SetUrlOpener takes precedence over app::OpenAddress.
    connect(support_, &QPushButton::clicked, this, [this] {
        if (opener_)
            opener_(supportPage_);
        else
            app::OpenAddress(supportPage_);
    });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    LocalizeForm(this);
    setWindowTitle(Str(StringId::PRODUCT_NAME));
    resize(455, 389);
}

// ---------------------------------------------------------------- reporting

namespace {

// The function-local static is built on first use, so SetCrashReporting and ReportCrash work
// whenever they are first called.
CrashReporting& Reporting() {
    static CrashReporting reporting;
    return reporting;
}

// QPointer becomes null once the window is deleted on close, so it is non-null only while a report
// is open.
QPointer<TExceptionForm>& OpenReport() {
    static QPointer<TExceptionForm> window;
    return window;
}

}  // namespace

void SetCrashReporting(CrashReporting reporting) { Reporting() = std::move(reporting); }

namespace {
TExceptionForm* ShowCrashReport(const QString& message);
}  // namespace

// Returns null when a report window is already open or building the window threw.
TExceptionForm* ReportCrash(const QString& message) {
    // Called from notify(): nothing may escape from here.
    try {
        return ShowCrashReport(message);
    } catch (...) {
        WriteLog(u"Отчёт об ошибке не показан"_s);
        return nullptr;
    }
}

namespace {

TExceptionForm* ShowCrashReport(const QString& message) {
    WriteLog(u"Необработанное исключение: "_s + message);
    // Only one report window exists at a time. Later errors are only logged.
    if (OpenReport()) return nullptr;
    const CrashReporting& reporting = Reporting();
    CrashContext context;
    // A context callback replaces the default product, version, message and system description.
    if (reporting.context) {
        context = reporting.context(message);
    } else {
        context.productName = Str(StringId::PRODUCT_NAME);
        context.version = OwnVersion();
        context.message = message;
        context.system = DescribeSystem();
    }
    QWidget* active = QApplication::activeWindow();
    UsageReporter::Instance().SendException(nullptr, active ? QString::fromLatin1(active->metaObject()->className()) : QString(),
                                            QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                                        : QString());
    // An invalid support page falls back to the address in the string table.
    const QUrl support = reporting.supportPage.isValid() ? reporting.supportPage : QUrl(Str(StringId::URL_SUPPORT));
    auto* window = new TExceptionForm(CrashReportLines(context), support, reporting.owner);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->SetUrlOpener(reporting.openUrl);
    OpenReport() = window;
    // open shows the dialog window-modal and returns at once, so the event loop keeps running.
    window->open();
    return window;
}

}  // namespace

VormandApplication::VormandApplication(int& argc, char** argv) : QApplication(argc, argv) {}

// Every event handler's exception is caught here. The event is then reported as not handled.
bool VormandApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ReportCrash(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        ReportCrash(u"Unknown exception"_s);
    }
    return false;
}

// ---------------------------------------------------------------- fatal signals

namespace {

// Context text longer than this is cut to 64 KiB in UpdateFatalSignalContext.
constexpr size_t kContextSize = 64 * 1024;
// The path is copied here before the handler is installed, so the handler needs no allocation to
// find it.
char g_reportPath[4096];
// Two copies of the context: the handler reads the one not being written.
char g_context[2][kContextSize];
size_t g_contextLength[2];
// -1 means no context yet. The handler then writes only the signal line.
std::atomic<int> g_activeContext{-1};
std::atomic<bool> g_reportAllowed{true};
alignas(16) char g_alternateStack[64 * 1024];

// Only write() is used, which a signal handler may call. Partial writes are retried, and an error
// or zero-length write stops.
void WriteAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t written = write(fd, data, length);
        if (written <= 0) return;
        data += written;
        length -= static_cast<size_t>(written);
    }
}

void WriteText(int fd, const char* text) { WriteAll(fd, text, strlen(text)); }

// Digits are produced lowest first into the buffer and written back in reverse. Example: -42
// stores '2','4', then writes "-", "4", "2". 0UL - value negates without signed overflow.
void WriteNumber(int fd, long value) {
    char digits[24];
    size_t n = 0;
    unsigned long rest = value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        digits[n++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0 && n < sizeof digits);
    if (value < 0) WriteText(fd, "-");
    while (n > 0) WriteAll(fd, &digits[--n], 1);
}

const char* SignalName(int signal) {
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

void OnFatalSignal(int signal) {
    const int saved = errno;
    // The report file is truncated each time with owner-only permissions. A disallowed report
    // skips the open, and so writes nothing.
    const int fd = g_reportAllowed.load() ? open(g_reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : -1;
    if (fd >= 0) {
        const int active = g_activeContext.load();
        const char* context = active >= 0 ? g_context[active] : "";
        const size_t length = active >= 0 ? g_contextLength[active] : 0;
        // The context's first line is the product and version; the message follows it.
        size_t firstLine = 0;
        while (firstLine < length && context[firstLine] != '\n') ++firstLine;
        // The output is the context's first line, then "Message: Fatal signal N (NAME)", then the
        // remaining context lines, each starting with the newline that ended the previous line.
        WriteAll(fd, context, firstLine);
        WriteText(fd, "\nMessage: Fatal signal ");
        WriteNumber(fd, signal);
        WriteText(fd, " (");
        WriteText(fd, SignalName(signal));
        WriteText(fd, ")");
        WriteAll(fd, context + firstLine, length - firstLine);
        WriteText(fd, "\n");
        close(fd);
    }
    // errno is restored before raise, so the handler leaves it as it found it.
    errno = saved;
    // SA_RESETHAND has put the default action back: end as the signal would.
    raise(signal);
}

}  // namespace

void InstallFatalSignalHandler(const QString& reportPath) {
    const QByteArray path = QFile::encodeName(reportPath);
    // An empty path or one too long for the buffer installs no handler at all.
    if (path.isEmpty() || static_cast<size_t>(path.size()) >= sizeof g_reportPath) return;
    // The +1 copies the terminating zero that QByteArray keeps after its data.
    memcpy(g_reportPath, path.constData(), static_cast<size_t>(path.size()) + 1);
    // A stack overflow leaves no stack for the handler: it gets its own.
    stack_t stack{};
    stack.ss_sp = g_alternateStack;
    stack.ss_size = sizeof g_alternateStack;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_handler = OnFatalSignal;
    // SA_ONSTACK runs the handler on the alternate stack. SA_RESETHAND restores the default
    // action, so the raise ends the process instead of re-entering the handler.
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigaction(signal, &action, nullptr);
}

// The text goes into the copy the handler is not reading. Only then is its index published by the
// atomic store, so a signal never sees a half-written copy.
void UpdateFatalSignalContext(const QStringList& reportLines) {
    // Without its message line: the handler writes that itself.
    QStringList lines = reportLines;
    // The second line is dropped only when it is the message line. The handler writes its own
    // message line in that place.
    if (lines.size() > 1 && lines[1].startsWith(u"Message: ")) lines.removeAt(1);
    const QByteArray text = lines.join(u'\n').toUtf8();
    const int next = g_activeContext.load() == 0 ? 1 : 0;
    const size_t length = std::min(static_cast<size_t>(text.size()), kContextSize);
    memcpy(g_context[next], text.constData(), length);
    g_contextLength[next] = length;
    g_activeContext.store(next);
}

void AllowFatalSignalReport(bool allowed) { g_reportAllowed.store(allowed); }

QStringList TakePendingCrashReport(const QString& reportPath) {
    QFile file(reportPath);
    if (!file.open(QIODevice::ReadOnly)) return {};
    // Reads at most 256 KiB. The file is removed afterwards, so each report is taken once. A
    // missing file gives an empty list.
    const QString text = QString::fromUtf8(file.read(256 * 1024));
    file.close();
    QFile::remove(reportPath);
    QStringList lines = text.split(u'\n');
    while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

}  // namespace vormand
