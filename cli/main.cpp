// SPDX-License-Identifier: GPL-3.0-or-later
// vormand-cli: finds deleted files on a volume and restores them.
#include "cli/commands.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/terminal.h"
#include "core/support/settings.h"
#include "core/texts/string_table.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>

#include <cstdio>

using namespace vormand;
using namespace vormand::cli;
using namespace Qt::StringLiterals;

namespace {

void ReportBrokenLines() {
    const Localization& l10n = Localization::Instance();
    if (l10n.HasFile() && l10n.BrokenLines() > 0)
        Err(Tr(StringId::CLI_LANG_BROKEN_LINES).arg(l10n.FilePath(), QString::number(l10n.BrokenLines())));
}

// English when the wanted language cannot be had; the built-in texts when
// not even English.ini is there. True when English is in force.
bool FallBackToEnglish() {
    if (ApplyLanguage(LanguageChoice{LanguageChoice::Kind::Number, 0, {}})) return true;
    Localization::Instance().UseBuiltInTexts();
    return false;
}

// --lang, then the stored setting, then the user's locale. An exit status
// when an explicitly chosen language file cannot be read.
std::optional<int> ChooseLanguage(const QString& language) {
    Localization& l10n = Localization::Instance();
    if (!language.isEmpty()) {
        const std::optional<LanguageChoice> choice = ParseLanguageChoice(language);
        if (!choice) {
            const bool english = FallBackToEnglish();
            Err(Tr(english ? StringId::CLI_LANG_UNKNOWN : StringId::CLI_LANG_UNKNOWN_BUILT_IN).arg(language));
            return std::nullopt;
        }
        if (ApplyLanguage(*choice)) {
            ReportBrokenLines();
            return std::nullopt;
        }
        if (choice->kind == LanguageChoice::Kind::Number && l10n.FindLanguageFile(choice->number).isEmpty()) {
            const bool english = FallBackToEnglish();
            Err(Tr(english ? StringId::CLI_LANG_FILE_MISSING : StringId::CLI_LANG_FILE_MISSING_BUILT_IN)
                    .arg(LanguageFileName(choice->number)));
            return std::nullopt;
        }
        // A file that is there but cannot be decoded: the user asked for it
        // by name, so this is an error, said in English.
        const QString file = choice->kind == LanguageChoice::Kind::Number ? l10n.FindLanguageFile(choice->number) : language;
        FallBackToEnglish();
        Err(Tr(StringId::CLI_LANG_CANNOT_READ).arg(file));
        return kExitLanguage;
    }
    std::optional<LanguageChoice> choice;
    const std::unique_ptr<QSettings> store = OpenSettings();
    const QString stored = LoadMainSettings(*store).language;
    if (!stored.isEmpty()) choice = ParseLanguageChoice(stored);
    if (!choice) choice = LanguageForLocale(QLocale::system());
    if (!ApplyLanguage(*choice)) {
        const QString file = choice->kind == LanguageChoice::Kind::Number ? l10n.FindLanguageFile(choice->number)
                                                                          : choice->path;
        l10n.UseBuiltInTexts();
        if (!file.isEmpty()) Err(Tr(StringId::CLI_STORED_LANG_UNREADABLE).arg(file));
    }
    ReportBrokenLines();
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"vormand-cli"_s);
    QCoreApplication::setOrganizationName(u"Zorv Software"_s);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();

    // The language first, so that every message after it is in that language.
    if (const std::optional<int> status = ChooseLanguage(LanguageOption(args))) return *status;
    Options options;
    if (const std::optional<QString> problem = ParseOptions(args, options)) {
        Err(*problem + u' ' + Tr(StringId::CLI_SEE_HELP));
        return kExitUsage;
    }
    if (options.help) {
        std::fputs((Tr(StringId::CLI_USAGE) + u'\n').toUtf8().constData(), stdout);
        return kExitOk;
    }
    if (options.version) {
        std::printf("vormand-cli %s\n", VORMAND_VERSION);
        return kExitOk;
    }
    InstallInterruptHandler();
    try {
        if (options.command == u"drives") return CommandDrives(options);
        if (options.command == u"scan") return CommandScan(options);
        if (options.command == u"image") return CommandImage(options);
        return CommandRestore(options);
    } catch (const std::exception& error) {
        Err(Tr(StringId::CLI_UNEXPECTED_FAILURE).arg(QString::fromLocal8Bit(error.what())));
        return kExitFailure;
    }
}
