// vormand-cli: finds deleted files on a volume and restores them.
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/terminal.h"
#include "core/settings.h"
#include "core/string_table.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>

#include <cstdio>

using namespace vormand;
using namespace vormand::cli;
using namespace Qt::StringLiterals;

namespace {

bool LanguageFileExists(int number) {
    for (const QString& folder : Localization::Instance().LanguageFolders())
        if (QFileInfo(folder + LanguageFileName(number)).isFile()) return true;
    return false;
}

// --lang, then the stored setting, then the user's locale. False when an
// explicitly chosen language file cannot be read.
bool ChooseLanguage(const Options& options) {
    Localization& l10n = Localization::Instance();
    auto reportBroken = [&] {
        if (l10n.HasFile() && l10n.BrokenLines() > 0)
            Err(u"%1: %2 line(s) could not be read and were skipped"_s.arg(l10n.FilePath()).arg(l10n.BrokenLines()));
    };
    if (!options.language.isEmpty()) {
        const std::optional<LanguageChoice> choice = ParseLanguageChoice(options.language);
        if (!choice) return false;
        if (!ApplyLanguage(*choice)) {
            l10n.UseBuiltInTexts();
            if (choice->kind != LanguageChoice::Kind::Number || LanguageFileExists(choice->number)) return false;
            Err(u"no language file %1 was found; the built-in texts are used"_s.arg(LanguageFileName(choice->number)));
        }
        reportBroken();
        return true;
    }
    std::optional<LanguageChoice> choice;
    const std::unique_ptr<QSettings> store = OpenSettings();
    const QString stored = LoadMainSettings(*store).language;
    if (!stored.isEmpty()) choice = ParseLanguageChoice(stored);
    if (!choice) choice = LanguageForLocale(QLocale::system());
    if (!ApplyLanguage(*choice)) {
        if (!l10n.FilePath().isEmpty() || choice->kind == LanguageChoice::Kind::File)
            Err(u"the language file cannot be read; the built-in texts are used"_s);
        else if (choice->kind == LanguageChoice::Kind::Number) {
            // A language file that exists but could not be decoded.
            for (const QString& folder : l10n.LanguageFolders()) {
                const QString path = folder + LanguageFileName(choice->number);
                if (QFileInfo(path).isFile()) {
                    Err(u"%1 cannot be read (it must be UTF-8 or UTF-16 with a byte-order mark); the built-in "
                        u"texts are used"_s.arg(path));
                    break;
                }
            }
        }
        l10n.UseBuiltInTexts();
    }
    reportBroken();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"vormand-cli"_s);
    QCoreApplication::setOrganizationName(u"Zorv Software"_s);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();

    Options options;
    if (const std::optional<QString> problem = ParseOptions(args, options)) {
        Err(*problem);
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    if (!ChooseLanguage(options)) {
        if (!ParseLanguageChoice(options.language)) {
            Err(u"--lang: '%1' names no language (use ru, en, a language name or an .ini file)"_s.arg(options.language));
            return kExitUsage;
        }
        QString file = options.language;
        if (const std::optional<LanguageChoice> choice = ParseLanguageChoice(options.language);
            choice && choice->kind == LanguageChoice::Kind::Number) {
            for (const QString& folder : Localization::Instance().LanguageFolders())
                if (QFileInfo(folder + LanguageFileName(choice->number)).isFile()) {
                    file = QFileInfo(folder + LanguageFileName(choice->number)).absoluteFilePath();
                    break;
                }
        }
        Err(u"%1: this language file cannot be read (it must be UTF-8 or UTF-16 with a byte-order mark)"_s.arg(file));
        return kExitLanguage;
    }
    InstallInterruptHandler();
    try {
        if (options.command == u"drives") return CommandDrives(options);
        if (options.command == u"scan") return CommandScan(options);
        return CommandRestore(options);
    } catch (const std::exception& error) {
        Err(u"unexpected failure: %1"_s.arg(QString::fromLocal8Bit(error.what())));
        return kExitFailure;
    }
}
