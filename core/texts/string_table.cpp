// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/texts/string_table.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <array>

#ifndef VORMAND_LANG_INSTALL_DIR
// Install folder, searched last for language files; a build may define it as another path.
#define VORMAND_LANG_INSTALL_DIR "/usr/local/share/vormand/Lang"
#endif

namespace vormand {

namespace {

// One row of the string table: the entry's id spelled as a language file key, and its built-in
// text.
struct Entry {
    const char16_t* id;
    const char* text;  // UTF-8
};

// Built from the same macro lists in the same order as StringId, so a row's index is its entry's
// enum value; u## #id turns an id FOO into the literal u"FOO".
constexpr Entry kEntries[] = {
#define VORMAND_STRING_ENTRY(id, text) {u## #id, text},
    VORMAND_FIXED_STRINGS(VORMAND_STRING_ENTRY) VORMAND_LOCALISED_STRINGS(VORMAND_STRING_ENTRY)
        VORMAND_CLI_STRINGS(VORMAND_STRING_ENTRY)
#undef VORMAND_STRING_ENTRY
};
// A list changed in one macro expansion but not the other fails here at compile time.
static_assert(std::size(kEntries) == static_cast<size_t>(StringId::Count));

// Counts the fixed entries by expanding each one to +1; they come first, so any id below this
// number is fixed.
constexpr int kFixedCount = 0
#define VORMAND_STRING_COUNT(id, text) +1
    VORMAND_FIXED_STRINGS(VORMAND_STRING_COUNT)
    ;

// Index of the first command line entry: the fixed plus the localised entries, since CLI entries
// are listed last.
constexpr int kFirstCommandLine = kFixedCount
    VORMAND_LOCALISED_STRINGS(VORMAND_STRING_COUNT)
#undef VORMAND_STRING_COUNT
    ;

// The language whose command line texts take no English.ini fallback in RefreshEntries.
constexpr int kRussianNumber = 5;

// A language number with its file name and short code; ParseLanguageChoice matches input against
// the code and against the file name with or without ".ini".
struct LanguageName {
    int number;
    const char16_t* file;
    const char16_t* code;
};

// Number 999 stands for a file given by path; QtTranslationsLocale skips it, as it has no locale
// of its own.
constexpr LanguageName kLanguages[] = {
    {0, u"English.ini", u"en"},   {1, u"French.ini", u"fr"},  {2, u"German.ini", u"de"},
    {3, u"Italian.ini", u"it"},   {4, u"Polish.ini", u"pl"},  {5, u"Russian.ini", u"ru"},
    {6, u"Spanish.ini", u"es"},   {7, u"Dutch.ini", u"nl"},   {8, u"Czech.ini", u"cs"},
    {9, u"Portuguese.ini", u"pt"}, {999, u"Custom.ini", u"custom"},
};

}  // namespace

// Example: "  Hello\r\n" gives "Hello"; a text of only spaces and controls gives empty text, which
// RefreshEntries treats as missing.
QString TrimControls(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 0x20) ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 0x20) --end;
    return text.mid(begin, end - begin);
}

// Applied before trimming, so a "||" at either end of a value becomes CR LF and is then trimmed
// away.
QString ExpandLineBreaks(const QString& text) {
    QString out = text;
    out.replace(QStringLiteral("||"), QStringLiteral("\r\n"));
    return out;
}

// Example: 3 gives "Italian.ini", 999 gives "Custom.ini", and 42 gives "English.ini".
QString LanguageFileName(int number) {
    for (const LanguageName& language : kLanguages)
        if (language.number == number) return QString::fromUtf16(language.file);
    return QStringLiteral("English.ini");
}

// Starts with every entry's built-in text, so Text() is valid before any language is loaded.
Localization::Localization() {
    texts_.reserve(std::size(kEntries));
    for (const Entry& entry : kEntries) texts_.push_back(QString::fromUtf8(entry.text));
}

Localization& Localization::Instance() {
    static Localization instance;
    return instance;
}

// Indexes kEntries directly; the id must be below StringId::Count.
QString Localization::IdName(StringId id) { return QString::fromUtf16(kEntries[static_cast<size_t>(id)].id); }

QString Localization::BuiltInText(StringId id) {
    return QString::fromUtf8(kEntries[static_cast<size_t>(id)].text);
}

bool Localization::IsFixed(StringId id) { return static_cast<int>(id) < kFixedCount; }

bool Localization::IsCommandLine(StringId id) { return static_cast<int>(id) >= kFirstCommandLine; }

// Folders set by SetLanguageFolders replace the whole default list. Without a QCoreApplication the
// executable's folder is unknown, so only the install folder is searched.
QStringList Localization::LanguageFolders() const {
    if (!folders_.isEmpty()) return folders_;
    QStringList folders;
    if (QCoreApplication::instance() != nullptr) {
        const QString programFolder = QCoreApplication::applicationDirPath();
        folders << programFolder + QStringLiteral("/Lang/");
        // An installation moved as a whole keeps bin/ and share/ side by side.
        folders << programFolder + QStringLiteral("/../share/vormand/Lang/");
    }
    folders << QStringLiteral(VORMAND_LANG_INSTALL_DIR "/");
    return folders;
}

// Example: for number 2, with no German.ini in "Lang" beside the executable but one in the install
// folder, this returns the install folder copy's absolute path.
QString Localization::FindLanguageFile(int number) const {
    const QString name = LanguageFileName(number);
    for (const QString& folder : LanguageFolders()) {
        const QFileInfo file(folder + name);
        if (file.isFile()) return file.absoluteFilePath();
    }
    return {};
}

// State is cleared first so that every failure leaves no file and number -1.
bool Localization::LoadLanguage(int number) {
    file_.reset();
    filePath_.clear();
    number_ = -1;
    // The first file found decides; an unreadable one leaves the built-in texts.
    const QString path = FindLanguageFile(number);
    if (path.isEmpty()) return false;
    IniFile file;
    if (!file.Load(path)) return false;
    file_ = std::move(file);
    filePath_ = path;
    number_ = number;
    return true;
}

// No folder search here: the path is read as given and stored as given.
bool Localization::LoadLanguageFile(const QString& path) {
    file_.reset();
    filePath_.clear();
    number_ = -1;
    IniFile file;
    if (!file.Load(path)) return false;
    file_ = std::move(file);
    filePath_ = path;
    number_ = 999;
    return true;
}

// Rebuilds every entry's text from the state left by LoadLanguage or LoadLanguageFile, so it must
// run after one of them, as LoadStrings does.
void Localization::RefreshEntries() {
    const QString section = QString::fromUtf16(kStringSection);
    // A missing key gives empty text, the same as a value that trims to nothing.
    auto valueIn = [&](const IniFile& file, const QString& key) {
        const std::optional<QString> value = file.Value(section, key);
        return value ? TrimControls(ExpandLineBreaks(*value)) : QString();
    };
    // The command line speaks English under every language but Russian: what
    // the file in force lacks of its texts, English.ini gives.
    std::optional<IniFile> english;
    // English.ini is read at most once per refresh, at the first command line entry the file in
    // force lacks, and never when that file is English.ini itself.
    bool englishTried = false;
    auto englishValue = [&](const QString& key) {
        if (!englishTried) {
            englishTried = true;
            const QString path = FindLanguageFile(0);
            IniFile file;
            if (!path.isEmpty() && path != filePath_ && file.Load(path)) english = std::move(file);
        }
        return english ? valueIn(*english, key) : QString();
    };
    for (size_t i = 0; i < texts_.size(); ++i) {
        // Fixed entries always take their built-in text, whatever a file says.
        if (static_cast<int>(i) < kFixedCount) {
            texts_[i] = QString::fromUtf8(kEntries[i].text);
            continue;
        }
        // With no file loaded, the entry keeps its current text, trimmed.
        if (!file_) {
            texts_[i] = TrimControls(texts_[i]);
            continue;
        }
        const QString key = QString::fromUtf16(kEntries[i].id);
        QString value = valueIn(*file_, key);
        // Example: German.ini without a CLI key takes English.ini's value; Russian.ini without it
        // keeps the current text.
        if (value.isEmpty() && number_ != kRussianNumber && IsCommandLine(static_cast<StringId>(i)))
            value = englishValue(key);
        if (!value.isEmpty()) texts_[i] = value;
        else texts_[i] = TrimControls(texts_[i]);
    }
}

// The result reports only the file load; entries are refreshed either way.
bool Localization::LoadStrings(int number) {
    const bool loaded = LoadLanguage(number);
    RefreshEntries();
    return loaded;
}

bool Localization::LoadStringsFromFile(const QString& path) {
    const bool loaded = LoadLanguageFile(path);
    RefreshEntries();
    return loaded;
}

// Every entry, not only the fixed ones, goes back to its built-in text.
void Localization::UseBuiltInTexts() {
    file_.reset();
    filePath_.clear();
    number_ = -1;
    for (size_t i = 0; i < texts_.size(); ++i) texts_[i] = QString::fromUtf8(kEntries[i].text);
}

// Trimmed and expanded the same way as string table values.
std::optional<QString> Localization::FormText(const QString& section, const QString& key) const {
    if (!file_) return std::nullopt;
    const std::optional<QString> value = file_->Value(section, key);
    if (!value) return std::nullopt;
    return TrimControls(ExpandLineBreaks(*value));
}

// Neither "||" expanded nor trimmed.
std::optional<QString> Localization::RawValue(const QString& section, const QString& key) const {
    if (!file_) return std::nullopt;
    return file_->Value(section, key);
}

// Empty braces give the BuiltIn kind; every other locale gets number 0, English.ini.
LanguageChoice LanguageForLocale(const QLocale& locale) {
    if (locale.language() == QLocale::Russian) return {};
    return {LanguageChoice::Kind::Number, 0, {}};
}

// Order decides: the built-in names first, then any integer (not checked against kLanguages, so an
// unknown number later loads English.ini), then codes and file names in lower case, then paths.
std::optional<LanguageChoice> ParseLanguageChoice(const QString& text) {
    const QString value = text.trimmed();
    if (value.isEmpty()) return std::nullopt;
    const QString lower = value.toLower();
    if (lower == u"ru" || lower == u"russian" || lower == u"builtin" || lower == u"built-in")
        return LanguageChoice{};
    bool isNumber = false;
    const int number = value.toInt(&isNumber);
    if (isNumber) return LanguageChoice{LanguageChoice::Kind::Number, number, {}};
    for (const LanguageName& language : kLanguages) {
        const QString file = QString::fromUtf16(language.file);
        if (lower == QString::fromUtf16(language.code) || lower == file.toLower() ||
            lower == file.chopped(4).toLower())
            return LanguageChoice{LanguageChoice::Kind::Number, language.number, {}};
    }
    // A path that is there (a folder too) was meant as a file: not read, it is an error.
    if (value.contains(u'/') || lower.endsWith(u".ini") || QFileInfo::exists(value))
        return LanguageChoice{LanguageChoice::Kind::File, 999, value};
    // Example: "foo" with no such file or folder gives nothing, while "foo.ini" gives a File
    // choice.
    return std::nullopt;
}

// A negative number means no file is loaded, that is, the built-in texts.
QLocale QtTranslationsLocale() {
    const int number = Localization::Instance().LanguageNumber();
    if (number < 0) return QLocale(QLocale::Russian, QLocale::Russia);
    for (const LanguageName& language : kLanguages)
        if (language.number == number && language.number != 999) return QLocale(QString::fromUtf16(language.code));
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

// Each kind forwards to one instance method, and its result is returned.
bool ApplyLanguage(const LanguageChoice& choice) {
    Localization& l10n = Localization::Instance();
    switch (choice.kind) {
    case LanguageChoice::Kind::BuiltIn: l10n.UseBuiltInTexts(); return true;
    case LanguageChoice::Kind::Number: return l10n.LoadStrings(choice.number);
    case LanguageChoice::Kind::File: return l10n.LoadStringsFromFile(choice.path);
    }
    // Reached only for a kind value outside the enum.
    return false;
}

}  // namespace vormand
