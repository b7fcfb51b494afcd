// SPDX-License-Identifier: GPL-3.0-or-later
// The one kind of question the wizard puts to the user: its text, its
// buttons, which answer is the safe one, and what the answer leads to. The
// window only shows it and hands the answer back; which answer is safe and
// what Yes changes is decided here.
#pragma once

#include "core/texts/string_table.h"

#include <QMetaType>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace vormand {

struct Question {
    enum class Buttons { Ok, YesNo };
    QString text;
    Buttons buttons = Buttons::YesNo;
    // A warning rather than a plain question or notice.
    bool warning = false;
    // No is the default button: Yes could overwrite what is still to be
    // rescued or expose a secret.
    bool safeIsNo = false;
    // What the answer leads to, judged against the state when it arrives;
    // it may ask a further question.
    std::function<std::optional<Question>(bool yes)> then;

    // Hands the answer over; the next question to show, if any.
    std::optional<Question> Answered(bool yes) const { return then ? then(yes) : std::nullopt; }
};

// A Yes/No question from the string table, with the safe default its
// subject calls for.
Question AskYesNo(StringId id, std::function<std::optional<Question>(bool yes)> then = {});
// A notice with OK.
Question Notice(const QString& text, std::function<std::optional<Question>(bool yes)> then = {});
// Said when no launcher took the address: the user can still go there.
Question CannotOpenNotice(const QUrl& url);
// "Write onto the volume being rescued?": every target that the write gate
// asks about (a restore folder, a delivery's working folder, a preview's
// copy, an image file, the temporary folder) asks this, default No.
Question OnSourceQuestion(std::function<std::optional<Question>(bool yes)> then = {});

}  // namespace vormand

Q_DECLARE_METATYPE(vormand::Question)
