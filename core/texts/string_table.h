// SPDX-License-Identifier: GPL-3.0-or-later
// The string table and the language file it is loaded from.
#pragma once

#include "core/texts/ini_file.h"
#include "core/texts/string_ids.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vormand {

enum class StringId : int {
#define VORMAND_STRING_ENUM(id, text) id,
    VORMAND_FIXED_STRINGS(VORMAND_STRING_ENUM) VORMAND_LOCALISED_STRINGS(VORMAND_STRING_ENUM)
        VORMAND_CLI_STRINGS(VORMAND_STRING_ENUM)
#undef VORMAND_STRING_ENUM
        Count
};

// The section of a language file that holds the string table.
inline constexpr char16_t kStringSection[] = u"VERSION131";

// Language file of a language number ("English.ini" for unknown numbers).
QString LanguageFileName(int number);

// The program's texts: built-in defaults, replaced from a language file.
// One instance lives for the whole program (Localization::Instance()); it is
// changed from the main thread only, while no scan worker reads it.
class Localization {
public:
    Localization();
    static Localization& Instance();

    // Current text of an entry.
    const QString& Text(StringId id) const { return texts_[static_cast<size_t>(id)]; }
    // Id of an entry as a language file names it.
    static QString IdName(StringId id);
    static QString BuiltInText(StringId id);
    static bool IsFixed(StringId id);
    // One of the command line's own texts (CLI_...).
    static bool IsCommandLine(StringId id);

    // Folders searched for language files, in order: "Lang" beside the
    // executable, then the installed data folder.
    QStringList LanguageFolders() const;
    void SetLanguageFolders(QStringList folders) { folders_ = std::move(folders); }
    // The file LoadLanguage(number) would read: the absolute path of the
    // first folder's copy, empty when no folder holds one.
    QString FindLanguageFile(int number) const;

    // LoadLanguage: forgets any loaded file, then loads the language's file
    // when one of the folders holds it. True when a file was loaded.
    bool LoadLanguage(int number);
    // Loads a language file by path (number 999); false when it cannot be read.
    bool LoadLanguageFile(const QString& path);
    // LoadStrings: LoadLanguage, fixed entries, then every localised entry.
    bool LoadStrings(int number);
    bool LoadStringsFromFile(const QString& path);
    // Back to the built-in texts, no file loaded.
    void UseBuiltInTexts();

    bool HasFile() const { return file_.has_value(); }
    const QString& FilePath() const { return filePath_; }
    int LanguageNumber() const { return number_; }
    // Lines of the loaded file that could not be read as keys or sections.
    int BrokenLines() const { return file_ ? file_->BrokenLines() : 0; }

    // A window text from the loaded file: trimmed, "||" made a line break;
    // nothing when no file is loaded or the key is missing.
    std::optional<QString> FormText(const QString& section, const QString& key) const;
    // A window caption as written (not trimmed); nothing when absent.
    std::optional<QString> RawValue(const QString& section, const QString& key) const;

private:
    void RefreshEntries();

    std::vector<QString> texts_;
    std::optional<IniFile> file_;
    QString filePath_;
    int number_ = -1;
    QStringList folders_;
};

// Shorthand for Localization::Instance().Text(id).
inline const QString& Str(StringId id) { return Localization::Instance().Text(id); }

// Trims characters up to U+0020 at both ends, as language values are trimmed.
QString TrimControls(const QString& text);
// "||" in language values stands for a line break.
QString ExpandLineBreaks(const QString& text);

// Which texts to use: the built-in ones, a language number, or a file.
struct LanguageChoice {
    enum class Kind { BuiltIn, Number, File } kind = Kind::BuiltIn;
    int number = 0;
    QString path;
};

// The language a user's locale asks for: Russian uses the built-in texts,
// every other locale English.ini.
LanguageChoice LanguageForLocale(const QLocale& locale);
// A language named by the user ("ru", "en", "English", "5", "German.ini",
// or the path of a language file); nothing for a name that means nothing.
std::optional<LanguageChoice> ParseLanguageChoice(const QString& text);
// Applies a choice to the instance; false when the wanted file could not be
// loaded (the built-in texts are then in force).
bool ApplyLanguage(const LanguageChoice& choice);
// The locale whose Qt translations (file choosers, Qt's own questions) go
// with the language in force: Russian for the built-in texts, the language
// file's own otherwise, English for a file of unknown language.
QLocale QtTranslationsLocale();

}  // namespace vormand
