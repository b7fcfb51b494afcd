// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/terminal.h"

#include "cli/messages.h"
#include "core/recovery/file_naming.h"
#include "core/texts/string_table.h"
#include "core/texts/texts.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace vormand::cli {

using namespace Qt::StringLiterals;

namespace {

// Written by the signal handler and read by normal code; only lock-free atomics, asserted below,
// are touched from the handler.
std::atomic<bool> g_interrupted{false};
// Starts as SIGINT so that InterruptExitCode gives 130 even when no signal arrived.
std::atomic<int> g_signal{SIGINT};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnInterrupt(int signal) {
    // The signal number is stored before the flag, so code that sees the flag reads the signal
    // that set it.
    g_signal.store(signal);
    g_interrupted.store(true);
}

// Guards all output, the bar state and the batch counter, so a line and the bar cleared and
// redrawn around it never interleave with another thread's output.
std::recursive_mutex g_outputMutex;
QByteArray g_barLine;  // the bar as last drawn, empty when none is shown
// The one bar allowed to draw; Show and Finish of any other ProgressBar do nothing.
ProgressBar* g_activeBar = nullptr;

int g_outBatches = 0;  // OutBatch objects alive

void WriteRaw(FILE* stream, const QByteArray& bytes) {
    // Lines held for stdout come before what follows them on stderr.
    if (stream != stdout) std::fflush(stdout);
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

void ClearBar() {
    // "\r" returns to column 0 and ESC[K erases to the end of the line, so the next text starts on
    // a clean row.
    if (!g_barLine.isEmpty()) WriteRaw(stderr, "\r\x1b[K");
}

void RedrawBar() {
    if (!g_barLine.isEmpty()) WriteRaw(stderr, g_barLine);
}

}  // namespace

void InstallInterruptHandler(bool secondEndsProgram) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnInterrupt;
    // SA_RESETHAND restores the default action once the handler has run; that is what lets the
    // second signal end the program.
    action.sa_flags = secondEndsProgram ? SA_RESETHAND : 0;
    sigemptyset(&action.sa_mask);
    // Closing the terminal or a plain kill stops as Ctrl-C does, so that no
    // NAME.part is left behind.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

void InstallTerminateHandler() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // Only SIGTERM is set, without SA_RESETHAND, so each SIGTERM just raises the flag.
    sigaction(SIGTERM, &action, nullptr);
}

bool Interrupted() { return g_interrupted.load(); }
// SIGTERM (15) gives 143.
int InterruptExitCode() { return 128 + g_signal.load(); }
void ClearInterrupt() { g_interrupted.store(false); }

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }
bool CanAsk() { return ::isatty(STDIN_FILENO) == 1 && StderrIsTerminal(); }

void Out(const QByteArray& line) {
    std::lock_guard lock(g_outputMutex);
    // Asked once: a listing has a line per found file.
    static const bool stdoutIsTerminal = ::isatty(STDOUT_FILENO) == 1;
    // Only a terminal stdout shares the screen with the bar; piped output leaves the bar alone.
    if (stdoutIsTerminal) ClearBar();
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    // Inside an OutBatch with a piped stdout, lines stay in stdio's buffer until the batch ends or
    // WriteRaw flushes stdout before writing to stderr.
    if (stdoutIsTerminal || g_outBatches == 0) std::fflush(stdout);
    if (stdoutIsTerminal) RedrawBar();
}

OutBatch::OutBatch() {
    std::lock_guard lock(g_outputMutex);
    ++g_outBatches;
}

OutBatch::~OutBatch() {
    std::lock_guard lock(g_outputMutex);
    --g_outBatches;
    std::fflush(stdout);
}

void Message(const QString& text) {
    std::lock_guard lock(g_outputMutex);
    ClearBar();
    WriteRaw(stderr, ToTerminalText(text).toUtf8() + '\n');
    RedrawBar();
}

void Err(const QString& text) { Message(u"vormand-cli: "_s + text); }

bool AskYesNo(const QString& question, Answer answer, bool fallback) {
    if (answer != Answer::Ask || !CanAsk()) {
        // Answered without asking: the question and its answer still show.
        const bool yes = answer == Answer::Yes || (answer == Answer::Ask && fallback);
        Message(question + u' ' + Tr(yes ? StringId::CLI_ANSWER_YES : StringId::CLI_ANSWER_NO));
        return yes;
    }
    // The lock is held while waiting for the reply, so no other output or bar redraw lands inside
    // the prompt.
    std::lock_guard lock(g_outputMutex);
    ClearBar();
    WriteRaw(stderr, (ToTerminalText(question) + u' ' + Tr(fallback ? StringId::CLI_PROMPT_DEFAULT_YES : StringId::CLI_PROMPT_DEFAULT_NO) +
                      u' ').toUtf8());
    char buffer[64] = {};
    // End of input or a read error takes fallback; a reply over 63 bytes is read only in part and
    // the rest stays in stdin.
    if (std::fgets(buffer, sizeof buffer, stdin) == nullptr) return fallback;
    const QString reply = QString::fromLocal8Bit(buffer).trimmed().toLower();
    if (reply.isEmpty()) return fallback;
    // Yes in English and Russian.
    return reply.startsWith(u'y') || reply.startsWith(u'д');
}

QString EscapeControls(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\\') out += u"\\\\"_s;
        else if (u == u'\n') out += u"\\n"_s;
        else if (u == u'\t') out += u"\\t"_s;
        else if (u == u'\r') out += u"\\r"_s;
        else if (u < 0x20 || u == 0x7F) out += u"\\x%1"_s.arg(int(u), 2, 16, QChar(u'0'));
        else if ((u >= 0x80 && u < 0xA0) || IsBidiControl(u)) out += u"\\u%1"_s.arg(int(u), 4, 16, QChar(u'0'));
        else out += c;
    }
    return out;
}

ProgressBar::ProgressBar(bool enabled) {
    // A disabled bar never registers, so its Show and Finish are no-ops.
    if (!enabled) return;
    std::lock_guard lock(g_outputMutex);
    // A newer enabled bar takes over from any earlier one.
    g_activeBar = this;
}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Show(int percent, const TimeLabels& labels) {
    std::lock_guard lock(g_outputMutex);
    if (g_activeBar != this) return;
    percent = std::clamp(percent, 0, 100);
    constexpr int kWidth = 30;
    // At 45% this gives 13 '#' and 17 '.'.
    const int filled = percent * kWidth / 100;
    // The captions lose their trailing blank when a language file trims them.
    QString line = u"\r["_s + QString(filled, u'#') + QString(kWidth - filled, u'.') + u"] "_s +
                   u"%1%"_s.arg(percent, 3) + u"  "_s + Str(StringId::CAPTION_LEFTTIME).trimmed() + u' ' +
                   MsToClockText(labels.ElapsedMs());
    // The remaining time once the labels could estimate it.
    if (labels.RemainingMs() >= 0)
        line += u"  "_s + Str(StringId::CAPTION_ORIENTTIME).trimmed() + u' ' + MsToClockText(labels.RemainingMs());
    // Erases the rest of the row so a shorter line leaves nothing of a longer earlier one.
    line += u"\x1b[K"_s;
    // Kept so that Out and Message can redraw the bar after their own lines.
    g_barLine = line.toUtf8();
    WriteRaw(stderr, g_barLine);
}

void ProgressBar::Finish() {
    std::lock_guard lock(g_outputMutex);
    if (g_activeBar != this) return;
    ClearBar();
    // With g_barLine empty, later ClearBar and RedrawBar calls write nothing.
    g_barLine.clear();
    g_activeBar = nullptr;
}

}  // namespace vormand::cli
