// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/texts/ini_file.h"
#include "core/texts/string_table.h"
#include "core/texts/texts.h"

#include "core/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>

using namespace vormand;
using namespace Qt::StringLiterals;

namespace {

// Bytes are written unchanged, so each test controls exactly what the parser sees; an ASSERT in
// this void helper ends only the helper on failure, and the calling test carries on.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Every test here shares the Localization singleton, so the fixture points it at a fresh temporary
// folder and restores the built-in texts at both ends; without that, a file loaded by one test
// would change what Str returns in the next.
class LanguageFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        Localization::Instance().SetLanguageFolders({dir_.path() + u'/'});
        Localization::Instance().UseBuiltInTexts();
    }
    void TearDown() override {
        // The folders are cleared because dir_ and its files go away with the fixture, while the
        // singleton lives on.
        Localization::Instance().SetLanguageFolders({});
        Localization::Instance().UseBuiltInTexts();
    }
    QString Path(const QString& name) const { return dir_.filePath(name); }
    QTemporaryDir dir_;
};

}  // namespace

// Section and key lookups ignore case, a value keeps its blanks while a key loses the blank before
// '=', a repeated key keeps its first value, and CRLF and LF line ends mix freely.
TEST(IniFile, KeysValuesAndBrokenLines) {
    IniFile ini;
    ASSERT_TRUE(ini.Parse("; comment\r\n"
                          "[FormMain]\r\n"
                          "FormMain.Memo1.lines[0]=first\r\n"
                          "FormMain.Combo.items[2] =  third  \r\n"
                          "FormMain.Caption= spaced \r\n"
                          "no equals sign here\r\n"
                          "=value without key\r\n"
                          "FormMain.Memo1.lines[0]=second wins not\r\n"
                          "[Broken\r\n"
                          "Lost=yes\r\n"
                          "[version131]\r\n"
                          "A=x=y\n"));
    EXPECT_EQ(ini.Value(u"FormMain"_s, u"FormMain.Memo1.lines[0]"_s), u"first"_s);
    EXPECT_EQ(ini.Value(u"formmain"_s, u"FORMMAIN.COMBO.ITEMS[2]"_s), u"  third  "_s);
    EXPECT_EQ(ini.Value(u"FormMain"_s, u"FormMain.Caption"_s), u" spaced "_s);
    EXPECT_EQ(ini.Value(u"VERSION131"_s, u"A"_s), u"x=y"_s);
    // An unclosed section header makes the key below it unreachable, under both the header's name
    // and the section before it.
    EXPECT_FALSE(ini.Value(u"Broken"_s, u"Lost"_s));
    EXPECT_FALSE(ini.Value(u"FormMain"_s, u"Lost"_s));
    // Unreadable lines are counted rather than fatal: Parse still returned true above, with three
    // of them.
    EXPECT_EQ(ini.BrokenLines(), 3);
}

TEST(IniFile, Encodings) {
    const QString text = u"[VERSION131]\nCAPTION_GB=Гигабайт\n"_s;
    IniFile ini;
    ASSERT_TRUE(ini.Parse(text.toUtf8()));
    EXPECT_EQ(ini.Value(u"VERSION131"_s, u"CAPTION_GB"_s), u"Гигабайт"_s);
    // The three bytes EF BB BF are the UTF-8 byte order mark; it is stripped and the value reads
    // the same.
    ASSERT_TRUE(ini.Parse("\xEF\xBB\xBF" + text.toUtf8()));
    EXPECT_EQ(ini.Value(u"VERSION131"_s, u"CAPTION_GB"_s), u"Гигабайт"_s);
    // UTF-16 is accepted in either byte order as long as it opens with a byte order mark, which
    // WriteBom puts first.
    QStringEncoder le(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    ASSERT_TRUE(ini.Parse(le.encode(text)));
    EXPECT_EQ(ini.Value(u"VERSION131"_s, u"CAPTION_GB"_s), u"Гигабайт"_s);
    QStringEncoder be(QStringConverter::Utf16BE, QStringConverter::Flag::WriteBom);
    ASSERT_TRUE(ini.Parse(be.encode(text)));
    EXPECT_EQ(ini.Value(u"VERSION131"_s, u"CAPTION_GB"_s), u"Гигабайт"_s);

    // Windows-1251 bytes, UTF-16 without a mark, odd UTF-16: unreadable.
    EXPECT_FALSE(ini.Parse("[VERSION131]\nCAPTION_GB=\xC3\xE8\xE3\xE0\n"));
    // The rejected parse also drops the values of the successful parse before it, so the earlier
    // text's keys are not left readable.
    EXPECT_TRUE(ini.IsEmpty());
    QStringEncoder bare(QStringConverter::Utf16LE);
    EXPECT_FALSE(ini.Parse(bare.encode(text)));
    // A little-endian mark followed by a single byte leaves an odd number of UTF-16 bytes, which
    // is refused.
    EXPECT_FALSE(ini.Parse(QByteArray("\xFF\xFE\x41", 3)));
}

// Values come from the VERSION131 section: a value that trims to nothing falls back to the
// built-in Russian text, '||' becomes CRLF, blanks and tabs around a value are dropped, and fixed
// entries ignore the file.
TEST_F(LanguageFiles, LoadStringsRules) {
    WriteFile(Path(u"English.ini"_s), "[VERSION131]\n"
                                       "CAPTION_NEXT=NEXT\n"
                                       "CAPTION_BACK=\n"
                                       "CAPTION_CANCEL=   \n"
                                       "MSG_INF_CLOSE=Close||the program?\n"
                                       "CAPTION_GB=  GB\t\n"
                                       "PRODUCT_NAME=Other\n");
    Localization& l10n = Localization::Instance();
    // Number 0 stands for English.ini, and on success the number is kept as LanguageNumber.
    ASSERT_TRUE(l10n.LoadStrings(0));
    EXPECT_EQ(l10n.LanguageNumber(), 0);
    EXPECT_EQ(Str(StringId::CAPTION_NEXT), u"NEXT"_s);
    EXPECT_EQ(Str(StringId::CAPTION_BACK), u"НАЗАД"_s);    // empty value: built-in text
    EXPECT_EQ(Str(StringId::CAPTION_CANCEL), u"ОТМЕНА"_s); // blanks only: built-in text
    EXPECT_EQ(Str(StringId::MSG_INF_CLOSE), u"Close\r\nthe program?"_s);
    EXPECT_EQ(Str(StringId::CAPTION_GB), u"GB"_s);
    EXPECT_EQ(Str(StringId::PRODUCT_NAME), u"Vormand"_s);  // fixed entries stay
    // Missing keys keep the built-in text, trimmed.
    EXPECT_EQ(Str(StringId::CAPTION_FILESYSTEMNAME), u"Файловая система:"_s);

    // A number outside the table loads English.ini as well.
    ASSERT_TRUE(l10n.LoadStrings(42));
    EXPECT_EQ(Str(StringId::CAPTION_NEXT), u"NEXT"_s);

    // No file: built-in texts, number -1.
    QFile::remove(Path(u"English.ini"_s));
    l10n.UseBuiltInTexts();
    EXPECT_FALSE(l10n.LoadStrings(0));
    EXPECT_EQ(l10n.LanguageNumber(), -1);
    EXPECT_EQ(Str(StringId::CAPTION_NEXT), u"ДАЛЕЕ"_s);
}

// The second folder is named by a detour through '..', yet the found path equals second.filePath,
// so the result carries no '..'; once the first folder holds the same name, the first folder wins.
TEST_F(LanguageFiles, FindsTheFileOfTheFirstFolderThatHoldsIt) {
    QTemporaryDir second;
    Localization& l10n = Localization::Instance();
    l10n.SetLanguageFolders({dir_.path() + u'/', second.path() + u"/../"_s + QFileInfo(second.path()).fileName() + u'/'});
    WriteFile(second.filePath(u"English.ini"_s), "[VERSION131]\nCAPTION_NEXT=Second\n");
    EXPECT_EQ(l10n.FindLanguageFile(0), second.filePath(u"English.ini"_s));
    WriteFile(Path(u"English.ini"_s), "[VERSION131]\nCAPTION_NEXT=First\n");
    EXPECT_EQ(l10n.FindLanguageFile(0), Path(u"English.ini"_s));
    // A number whose file is in no folder gives an empty string, not an error.
    EXPECT_EQ(l10n.FindLanguageFile(2), QString());  // German.ini nowhere
    ASSERT_TRUE(l10n.LoadStrings(0));
    EXPECT_EQ(l10n.FilePath(), Path(u"English.ini"_s));
}

// German.ini holds a byte that is never valid in UTF-8, so the file is found by name but loading
// fails, and every text stays built in.
TEST_F(LanguageFiles, UnreadableFileLeavesBuiltInTexts) {
    WriteFile(Path(u"German.ini"_s), "[VERSION131]\nCAPTION_NEXT=WEITER \xFC\n");
    EXPECT_TRUE(Localization::Instance().FindLanguageFile(2).endsWith(u"/German.ini"_s));
    EXPECT_FALSE(Localization::Instance().LoadStrings(2));
    EXPECT_FALSE(Localization::Instance().HasFile());
    EXPECT_EQ(Str(StringId::CAPTION_NEXT), u"ДАЛЕЕ"_s);
}

// Number 999 picks up Custom.ini, the only file in the folder; RawValue keeps the blanks, while
// FormText turns '||' into CRLF.
TEST_F(LanguageFiles, FormTexts) {
    WriteFile(Path(u"Custom.ini"_s), "[FormPreview]\n"
                                      "FormPreview.Caption= Preview \n"
                                      "FormPreview.Memo.lines[0]=\n"
                                      "FormPreview.Label1.Caption=Two||lines\n");
    Localization& l10n = Localization::Instance();
    ASSERT_TRUE(l10n.LoadStrings(999));
    EXPECT_EQ(l10n.RawValue(u"FormPreview"_s, u"FormPreview.Caption"_s), u" Preview "_s);
    // An empty value yields a present, empty text, which differs from the absent key checked last.
    EXPECT_EQ(l10n.FormText(u"FormPreview"_s, u"FormPreview.Memo.lines[0]"_s), QString());
    EXPECT_EQ(l10n.FormText(u"FormPreview"_s, u"FormPreview.Label1.Caption"_s), u"Two\r\nlines"_s);
    EXPECT_FALSE(l10n.FormText(u"FormPreview"_s, u"FormPreview.Label2.Caption"_s));
}

// The command line keeps English under every language but Russian: what a
// language file lacks of its texts comes from English.ini, while a window
// text it lacks stays built in.
TEST_F(LanguageFiles, CommandLineTextsFallBackToEnglish) {
    WriteFile(Path(u"English.ini"_s), "[VERSION131]\nCAPTION_NEXT=NEXT\nCLI_NO_COMMAND=no command given\n"
                                       "CLI_TO_NEEDS=--to needs a folder\n");
    WriteFile(Path(u"German.ini"_s), "[VERSION131]\nCAPTION_NEXT=WEITER\nCLI_NO_SOURCE=keine QUELLE\n"
                                      "CLI_TO_NEEDS=\n");
    WriteFile(Path(u"Russian.ini"_s), "[VERSION131]\nCAPTION_NEXT=ДАЛЬШЕ\n");
    // An empty path loads by number; otherwise the file is loaded directly and the number is not
    // used.
    struct Case {
        const char* name;
        int number;
        QString path;
        QString next, noCommand, noSource, toNeeds;
    } const cases[] = {
        {"German", 2, {}, u"WEITER"_s, u"no command given"_s, u"keine QUELLE"_s, u"--to needs a folder"_s},
        {"custom file", 999, Path(u"German.ini"_s), u"WEITER"_s, u"no command given"_s, u"keine QUELLE"_s,
         u"--to needs a folder"_s},
        {"English", 0, {}, u"NEXT"_s, u"no command given"_s, u"не задан ИСТОЧНИК"_s, u"--to needs a folder"_s},
        {"Russian", 5, {}, u"ДАЛЬШЕ"_s, u"не задана команда"_s, u"не задан ИСТОЧНИК"_s, u"для --to нужна папка"_s},
    };
    Localization& l10n = Localization::Instance();
    for (const Case& c : cases) {
        // Each case starts from the built-in texts, so values left over from an earlier case
        // cannot pass for this case's values.
        l10n.UseBuiltInTexts();
        ASSERT_TRUE(c.path.isEmpty() ? l10n.LoadStrings(c.number) : l10n.LoadStringsFromFile(c.path)) << c.name;
        EXPECT_EQ(Str(StringId::CAPTION_NEXT), c.next) << c.name;
        // CAPTION_BACK is in no file, and every case keeps its built-in text, even with
        // English.ini present.
        EXPECT_EQ(Str(StringId::CAPTION_BACK), u"НАЗАД"_s) << c.name;
        // Traced: German lacks CLI_NO_COMMAND and has an empty CLI_TO_NEEDS, so both come from
        // English.ini; English.ini lacks CLI_NO_SOURCE, so English keeps the built-in text;
        // Russian ignores English.ini altogether.
        EXPECT_EQ(Str(StringId::CLI_NO_COMMAND), c.noCommand) << c.name;
        EXPECT_EQ(Str(StringId::CLI_NO_SOURCE), c.noSource) << c.name;
        EXPECT_EQ(Str(StringId::CLI_TO_NEEDS), c.toNeeds) << c.name;
    }

    // Without English.ini the built-in texts stand in.
    QFile::remove(Path(u"English.ini"_s));
    l10n.UseBuiltInTexts();
    // With no English.ini to fall back on, German's missing command-line texts use the built-in
    // ones, while German's own CLI_NO_SOURCE still holds.
    ASSERT_TRUE(l10n.LoadStrings(2));
    EXPECT_EQ(Str(StringId::CLI_NO_COMMAND), u"не задана команда"_s);
    EXPECT_EQ(Str(StringId::CLI_NO_SOURCE), u"keine QUELLE"_s);
}

// A Russian locale selects the built-in texts, while a German locale selects number 0 rather than
// German.ini's number 2.
TEST(LanguageChoice, LocaleAndNames) {
    EXPECT_EQ(LanguageForLocale(QLocale(QLocale::Russian)).kind, LanguageChoice::Kind::BuiltIn);
    EXPECT_EQ(LanguageForLocale(QLocale(QLocale::German)).kind, LanguageChoice::Kind::Number);
    EXPECT_EQ(LanguageForLocale(QLocale(QLocale::German)).number, 0);
    // The rows trace the accepted forms: a short code, a language name, a file name with .ini in
    // any case, a bare number, and a path, which becomes a File choice; unknown words and the
    // empty string give no choice.
    struct Case {
        const char* text;
        std::optional<LanguageChoice::Kind> kind;
        int number;
    } cases[] = {
        {"ru", LanguageChoice::Kind::BuiltIn, 0},  {"en", LanguageChoice::Kind::Number, 0},
        {"English", LanguageChoice::Kind::Number, 0}, {"german.ini", LanguageChoice::Kind::Number, 2},
        {"5", LanguageChoice::Kind::Number, 5},   {"/tmp/x.ini", LanguageChoice::Kind::File, 999},
        {"klingon", std::nullopt, 0},             {"", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        const std::optional<LanguageChoice> choice = ParseLanguageChoice(QString::fromUtf8(c.text));
        ASSERT_EQ(choice.has_value(), c.kind.has_value()) << c.text;
        if (!choice) continue;
        EXPECT_EQ(choice->kind, *c.kind) << c.text;
        if (choice->kind == LanguageChoice::Kind::Number) {
            EXPECT_EQ(choice->number, c.number) << c.text;
        }
    }
}

// Needs the source tree through KOLVEX_SOURCE_DIR and is skipped without it; each id that is not
// fixed must have a non-blank English value with the same placeholder sequence as its built-in
// text.
TEST(EnglishLanguageFile, CoversEveryLocalisedId) {
    const QByteArray source = qgetenv("KOLVEX_SOURCE_DIR");
    if (source.isEmpty()) GTEST_SKIP() << "KOLVEX_SOURCE_DIR not set";
    IniFile ini;
    ASSERT_TRUE(ini.Load(QString::fromLocal8Bit(source) + u"/Lang/English.ini"_s));
    EXPECT_EQ(ini.BrokenLines(), 0);
    // The command line's texts are among them.
    ASSERT_TRUE(Localization::IsCommandLine(StringId::CLI_USAGE));
    ASSERT_FALSE(Localization::IsFixed(StringId::CLI_USAGE));
    for (int i = 0; i < static_cast<int>(StringId::Count); ++i) {
        const auto id = static_cast<StringId>(i);
        if (Localization::IsFixed(id)) continue;
        const std::optional<QString> value = ini.Value(QString::fromUtf16(kStringSection), Localization::IdName(id));
        ASSERT_TRUE(value.has_value()) << Localization::IdName(id).toStdString();
        EXPECT_FALSE(value->trimmed().isEmpty()) << Localization::IdName(id).toStdString();
        // Format strings keep their placeholders in order.
        const QString builtIn = Localization::BuiltInText(id);
        QString wanted, got;
        // Each '%' adds itself and the next character, in order: "%d of %s" gives "%d%s", and
        // "50%%" gives "%%" then a lone "%"; both sides are built alike, so they still compare.
        for (qsizetype p = builtIn.indexOf(u'%'); p >= 0; p = builtIn.indexOf(u'%', p + 1)) wanted += builtIn.mid(p, 2);
        for (qsizetype p = value->indexOf(u'%'); p >= 0; p = value->indexOf(u'%', p + 1)) got += value->mid(p, 2);
        EXPECT_EQ(got, wanted) << Localization::IdName(id).toStdString();
    }
}

// English plurals differ from the built-in Russian rule, so 21 and 101 take "files" here; only the
// start is compared because the summary goes on with the size.
TEST(EnglishLanguageFile, SummaryCountsInEnglish) {
    const QByteArray source = qgetenv("KOLVEX_SOURCE_DIR");
    if (source.isEmpty()) GTEST_SKIP() << "KOLVEX_SOURCE_DIR not set";
    Localization& l10n = Localization::Instance();
    ASSERT_TRUE(l10n.LoadStringsFromFile(QString::fromLocal8Bit(source) + u"/Lang/English.ini"_s));
    const QLocale dot(QLocale::English, QLocale::UnitedKingdom);
    const std::pair<qint64, QString> cases[] = {
        {1, u"Restored 1 file"_s}, {2, u"Restored 2 files"_s}, {21, u"Restored 21 files"_s},
        {101, u"Restored 101 files"_s}, {0, u"Restored 0 files"_s}};
    for (const auto& [count, start] : cases)
        EXPECT_TRUE(RestoreSummaryText(count, 0, dot).startsWith(start)) << RestoreSummaryText(count, 0, dot).toStdString();
    l10n.UseBuiltInTexts();
}
