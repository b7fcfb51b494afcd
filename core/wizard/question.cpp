// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/wizard/question.h"

#include "core/sources/write_gate.h"

namespace vormand {

namespace {

// Questions whose Yes can harm: the source, or a password sent unencrypted.
bool SafeIsNo(StringId id) {
    // Only these two ids get safeIsNo; every other id built through AskYesNo leaves it false.
    return id == kRestoreOnSourceQuestion || id == StringId::MSG_FTP_PLAIN_PASSWORD;
}

}  // namespace

Question AskYesNo(StringId id, std::function<std::optional<Question>(bool yes)> then) {
    Question question;
    question.text = Str(id);
    question.safeIsNo = SafeIsNo(id);
    // For questions made here, warning and safeIsNo always agree.
    question.warning = question.safeIsNo;
    question.then = std::move(then);
    return question;
}

Question CannotOpenNotice(const QUrl& url) {
    // Local files show as plain paths rather than file URLs; other addresses use their display
    // form.
    const QString address = url.isLocalFile() ? url.toLocalFile() : url.toDisplayString();
    return Notice(Str(StringId::MSG_CANNOT_OPEN).arg(address));
}

Question Notice(const QString& text, std::function<std::optional<Question>(bool yes)> then) {
    Question question;
    question.text = text;
    // A notice keeps warning and safeIsNo false; a given then still receives the answer.
    question.buttons = Question::Buttons::Ok;
    question.then = std::move(then);
    return question;
}

Question OnSourceQuestion(std::function<std::optional<Question>(bool yes)> then) {
    return AskYesNo(kRestoreOnSourceQuestion, std::move(then));
}

}  // namespace vormand
