// SPDX-License-Identifier: GPL-3.0-or-later
// Terminal input and output of vormand-cli: data on stdout, messages and
// progress on stderr, questions on the terminal, Ctrl-C.
#pragma once

#include "cli/options.h"
#include "core/texts/time_texts.h"

#include <QByteArray>
#include <QString>

namespace vormand::cli {

// Ctrl-C (and SIGTERM, SIGHUP) sets a flag. With secondEndsProgram a second
// one ends the program the usual way; otherwise each only sets the flag.
void InstallInterruptHandler(bool secondEndsProgram = true);
// SIGTERM sets the same flag (a copy that is told to end leaves a
// resumable state behind).
void InstallTerminateHandler();
bool Interrupted();
// 128 + the signal that interrupted (130 for Ctrl-C, also when none did).
int InterruptExitCode();
void ClearInterrupt();

bool StderrIsTerminal();
bool CanAsk();  // stdin and stderr are terminals

// Thread-safe output; a progress bar on stderr is cleared first and drawn
// again afterwards.
void Out(const QByteArray& line);
// While one lives, lines for a stdout that is no terminal leave in stdio's
// blocks rather than one write each (a listing of thousands of files);
// anything written to stderr meanwhile still follows the lines before it.
class OutBatch {
public:
    OutBatch();
    ~OutBatch();
    OutBatch(const OutBatch&) = delete;
    OutBatch& operator=(const OutBatch&) = delete;
};
void Err(const QString& text);    // "vormand-cli: " + text
void Message(const QString& text);  // a string-table text as it stands

// Asks a yes/no question on the terminal, or answers it from --yes/--no,
// or with fallback when neither is possible. An empty reply and the end of
// input also take fallback, which the prompt shows in capitals.
bool AskYesNo(const QString& question, Answer answer, bool fallback);

// Text read from a volume, made safe to print on one line of a terminal:
// C0 and C1 control characters and DEL become visible escapes (\n, \t,
// \r, \xHH, \u00HH), and a backslash is doubled so that no escape can be
// forged. Such names can then neither recolour the terminal nor start a
// row of their own.
QString EscapeControls(const QString& text);

class ProgressBar {
public:
    explicit ProgressBar(bool enabled);
    ~ProgressBar();
    void Show(int percent, const TimeLabels& labels);
    void Finish();
};

}  // namespace vormand::cli
