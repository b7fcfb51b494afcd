// SPDX-License-Identifier: GPL-3.0-or-later
// Window localisation: the texts of a window and of every component it owns
// come from the language file's section named after the window, keyed by
// component name ("MainForm.ButtonNext.Caption"). The built-in (Russian)
// texts are the ones the window was built with.
//
// Keys and the Qt properties they set:
//   .Caption          "Caption" when the class declares it, else text
//                     (buttons, labels, actions) or title (group boxes, menus);
//                     an accessible name that repeats the caption follows it
//   .Caption2         "Caption2" when declared
//   .Text             "Text" when declared, else a line edit's text
//   .CommandLinkHint  "CommandLinkHint" when declared
//   .Hint             "Hint" when declared, else toolTip; also the accessible
//                     name of a component that shows no text of its own
//   .TextHint         "TextHint" when declared, else placeholderText
//   .lines[n]         line n of a plain or rich text edit
//   .items[n]         item n of a combo box or list widget
//   .tabs[n]          caption of tab n of a tab widget
// Another window owned by the window (a dialog) is not part of it; menus are.
#pragma once

#include "core/texts/string_table.h"

#include <QLocale>
#include <QObject>
#include <QString>

class QWidget;

namespace vormand {

// Applies the window's section (the window's object name when none is given)
// to the window. Texts a file does not supply keep, or get back, the texts
// the window was built with, so a window can be localised again after a
// language change. A window without an object name is left alone.
void LocalizeForm(QWidget* window, const QString& section = QString());

// Localises every open window again and sends each a QEvent::LanguageChange
// (widgets reset the texts they set from the string table in changeEvent),
// then emits LanguageNotifier::LanguageChanged.
void RelocalizeAllWindows();

// Applies a language to the string table and to every open window; false
// when the wanted file could not be loaded (the built-in texts then stand).
bool ChangeLanguage(const LanguageChoice& choice);
// Qt's own texts (file choosers, its standard buttons) in the language in
// force, from Qt's translations (qtbase_*.qm); false when none is installed.
bool InstallQtTranslations();

// The language to start with: the stored setting when it names one, else the
// one the locale asks for (Russian: built in; any other: English.ini).
LanguageChoice StartupLanguage(const QString& setting, const QLocale& locale = QLocale::system());

class LanguageNotifier : public QObject {
    Q_OBJECT
public:
    static LanguageNotifier& Instance();

signals:
    void LanguageChanged();

private:
    LanguageNotifier() = default;
};

}  // namespace vormand
