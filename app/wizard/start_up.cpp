// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/wizard/start_up.h"

#include "app/controls/closed_lists.h"
#include "app/controls/skin.h"
#include "app/localisation/localize_form.h"
#include "core/support/settings.h"
#include "core/texts/string_table.h"

#include <QApplication>

namespace vormand::app {

using namespace Qt::StringLiterals;

// Sets the names before anything else, because PrepareApplication finds the settings by them; the
// version string is read as Latin-1.
void NameApplication(const char* version) {
    QApplication::setApplicationName(u"Vormand"_s);
    QApplication::setOrganizationName(u"Zorv Software"_s);
    QApplication::setApplicationDisplayName(u"Vormand"_s);
    QApplication::setDesktopFileName(u"vormand"_s);
    QApplication::setApplicationVersion(QString::fromLatin1(version));
}

void PrepareApplication(QApplication& app) {
    const std::unique_ptr<QSettings> store = OpenSettings();
    // When the language from the saved settings, passed through StartupLanguage, cannot be
    // applied, the built-in texts are used instead. Qt's own translations and the skin are set up
    // in either case.
    if (!ApplyLanguage(StartupLanguage(LoadMainSettings(*store).language)))
        Localization::Instance().UseBuiltInTexts();
    InstallQtTranslations();
    ApplySkin(app);
    HideClosedComboLists(app);
}

}  // namespace vormand::app
