// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/texts/string_table.h"
#include "core/texts/texts.h"
#include "core/texts/time_texts.h"
#include "core/recovery/imager.h"
#include "core/wizard/question.h"

#include "core/test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace vormand;
using namespace Qt::StringLiterals;

namespace {

// Other tests load language files into the same singleton, so each test here starts from the
// built-in Russian texts that its expectations are written in.
class BuiltInTexts : public ::testing::Test {
protected:
    void SetUp() override { Localization::Instance().UseBuiltInTexts(); }
};

}  // namespace

// Traced: 1024 bytes still read as bytes and 1025 as 1 КБ; from one MiB the megabytes show two
// decimals, one decimal from 10 and none from 100, with the separator taken from the locale.
TEST_F(BuiltInTexts, SizeToTextUnitsAndDigits) {
    const QLocale comma(QLocale::Russian, QLocale::Russia);
    const QLocale dot(QLocale::C);
    constexpr qint64 KiB = 1024, MiB = KiB * 1024, GiB = MiB * 1024;
    struct Case {
        qint64 bytes;
        const QLocale* locale;
        QString expected;
    } cases[] = {
        {0, &comma, u"0 Б"_s},
        {1024, &comma, u"1024 Б"_s},
        {1025, &comma, u"1 КБ"_s},
        {MiB - 1, &comma, u"1024 КБ"_s},
        {MiB, &comma, u"1,00 МБ"_s},
        {MiB, &dot, u"1.00 МБ"_s},
        {MiB * 3 / 2, &comma, u"1,50 МБ"_s},
        {10 * MiB, &comma, u"10,0 МБ"_s},
        {100 * MiB, &comma, u"100 МБ"_s},
        {GiB - 1, &comma, u"1024 МБ"_s},  // no group separator
        {GiB, &comma, u"1,00 ГБ"_s},
        {10 * GiB + GiB / 4, &comma, u"10,3 ГБ"_s},
        {150 * GiB, &comma, u"150 ГБ"_s},
        {117 * GiB + GiB - 1, &comma, u"117 ГБ"_s},  // whole gigabytes are cut, not rounded
        {5 * GiB, &dot, u"5.00 ГБ"_s},
    };
    for (const Case& c : cases) EXPECT_EQ(SizeToText(c.bytes, *c.locale), c.expected) << c.bytes;
}

// The rule goes by the last two digits: a last digit of 1 gives One and 2 to 4 gives Few, except
// 11 to 14, which are Many like every other number, negatives included; so 111 is Many and 1004 is
// Few.
TEST_F(BuiltInTexts, PluralFormsAndSummary) {
    struct Case {
        qint64 n;
        PluralCategory form;
    } cases[] = {{0, PluralCategory::Many},   {1, PluralCategory::One},    {2, PluralCategory::Few},
                 {4, PluralCategory::Few},    {5, PluralCategory::Many},   {11, PluralCategory::Many},
                 {12, PluralCategory::Many},  {19, PluralCategory::Many},  {21, PluralCategory::One},
                 {22, PluralCategory::Few},   {25, PluralCategory::Many},  {101, PluralCategory::One},
                 {111, PluralCategory::Many}, {112, PluralCategory::Many}, {121, PluralCategory::One},
                 {1004, PluralCategory::Few}, {-1, PluralCategory::Many}};
    for (const auto& c : cases) EXPECT_EQ(PluralForm(c.n), c.form) << c.n;

    const QLocale comma(QLocale::Russian, QLocale::Russia);
    // The verb agrees with the count as well: 21 takes the singular form, while 111 and 3 take the
    // plural.
    EXPECT_EQ(RestoreSummaryText(21, 1048576, comma), u"Восстановлен 21 файл, общим размером 1,00 МБ"_s);
    EXPECT_EQ(RestoreSummaryText(111, 0, comma), u"Восстановлено 111 файлов, общим размером 0 Б"_s);
    EXPECT_EQ(RestoreSummaryText(3, 2048, comma), u"Восстановлено 3 файла, общим размером 2 КБ"_s);
}

// Traced buckets: nothing found up to 0, under 10 for 1 to 9, then fifteen-wide ranges from 10 up
// to 100, each holding its lower bound (54 falls in 40 to 55), and "over" from 100 on.
TEST_F(BuiltInTexts, SizeBucketsAndCounts) {
    const std::pair<qint64, QString> cases[] = {
        {-3, u"Ничего не найдено"_s},        {0, u"Ничего не найдено"_s},
        {1, u"Найдено до 10 файлов"_s},      {9, u"Найдено до 10 файлов"_s},
        {10, u"Найдено от 10 до 25 файлов"_s}, {24, u"Найдено от 10 до 25 файлов"_s},
        {25, u"Найдено от 25 до 40 файлов"_s}, {54, u"Найдено от 40 до 55 файлов"_s},
        {55, u"Найдено от 55 до 70 файлов"_s}, {84, u"Найдено от 70 до 85 файлов"_s},
        {99, u"Найдено от 85 до 100 файлов"_s}, {100, u"Найдено свыше 100 файлов"_s},
    };
    for (const auto& [count, text] : cases) EXPECT_EQ(SizeBucketText(count), text) << count;
    // A selected count of zero leaves the selected part out entirely.
    EXPECT_EQ(FoundCountsText(7, 0), u"Найдено файлов: 7"_s);
    EXPECT_EQ(FoundCountsText(7, 3), u"Найдено файлов: 7, выбрано: 3"_s);
}

// %s and %d take the arguments in order, %% prints one percent, a missing argument prints nothing,
// surplus arguments are dropped, and an unknown %x stays as written without using an argument, so
// y fills the %s after it.
TEST(FormatText, SurvivesWrongPlaceholders) {
    EXPECT_EQ(FormatText(u"%s of %s"_s, {u"a"_s, u"b"_s}), u"a of b"_s);
    EXPECT_EQ(FormatText(u"%d%% done"_s, {u"5"_s}), u"5% done"_s);
    EXPECT_EQ(FormatText(u"%s %s %s"_s, {u"x"_s}), u"x  "_s);
    EXPECT_EQ(FormatText(u"no places"_s, {u"x"_s}), u"no places"_s);
    EXPECT_EQ(FormatText(u"trailing %"_s, {}), u"trailing %"_s);
    EXPECT_EQ(FormatText(u"%x %s"_s, {u"y"_s}), u"%x y"_s);
}

// Milliseconds are cut to whole seconds, not rounded; hours have no padding and do not wrap at 24,
// so 90061000 ms reads 25:01:01.
TEST(MsToClockText, Table) {
    const std::pair<qint64, QString> cases[] = {
        {0, u"0:00:00"_s},          {999, u"0:00:00"_s},        {1000, u"0:00:01"_s},
        {59999, u"0:00:59"_s},      {60000, u"0:01:00"_s},      {3599999, u"0:59:59"_s},
        {3600000, u"1:00:00"_s},    {90061000, u"25:01:01"_s},  {360000000, u"100:00:00"_s},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(MsToClockText(ms), text) << ms;
}

// The remaining time is re-estimated only more than 5000 ms after the last estimate tick; the
// numbers fit elapsed × (1 − progress) / progress, so 6001 ms at 0.5 gives 6001 ms, shown as
// 0:00:06.
TEST(TimeLabels, RemainingEveryFiveSeconds) {
    TimeLabels labels(u"E "_s, u"R "_s);
    labels.Update(0, 1000, 0.1);  // first call fixes the estimate tick
    EXPECT_EQ(labels.ElapsedText(), u"E 0:00:01"_s);
    EXPECT_TRUE(labels.RemainingText().isEmpty());
    labels.Update(0, 6000, 0.5);  // exactly 5000 ms later: not yet
    EXPECT_TRUE(labels.RemainingText().isEmpty());
    labels.Update(0, 6001, 0.5);  // strictly more than 5000 ms
    EXPECT_EQ(labels.RemainingText(), u"R 0:00:06"_s);
    labels.Update(0, 8000, 0.9);  // keeps its text between estimates
    EXPECT_EQ(labels.RemainingText(), u"R 0:00:06"_s);
    EXPECT_EQ(labels.ElapsedText(), u"E 0:00:08"_s);

    // No estimate while there is no progress, but the tick still moves on.
    TimeLabels idle(u"E "_s, u"R "_s);
    idle.Update(0, 0, 0);
    // With zero progress the tick still moves to 5001, so 6000 is too early and 10002 gives the
    // first estimate: 10002 ms, shown as 0:00:10.
    idle.Update(0, 5001, 0);
    EXPECT_TRUE(idle.RemainingText().isEmpty());
    idle.Update(0, 6000, 0.5);
    EXPECT_TRUE(idle.RemainingText().isEmpty());
    idle.Update(0, 10002, 0.5);
    EXPECT_EQ(idle.RemainingText(), u"R 0:00:10"_s);
}

// Labels and folders as the window shows them, in both languages: the
// English file's values lose their trailing space, so the space is the
// code's; a folder is shown with "/" whatever the file system wrote.
TEST_F(BuiltInTexts, LabelsFoldersAndNoticesReadTheSameInEitherLanguage) {
    // Folder paths: an empty one becomes the root, backslashes become slashes, a leading slash is
    // added and a trailing one dropped.
    struct Case {
        const char* path;
        const char* shown;
    } folders[] = {{"", "/"}, {"\\Pictures\\Edited", "/Pictures/Edited"}, {"/DCIM/100CANON/", "/DCIM/100CANON"},
                   {"p2\\x", "/p2/x"}};
    for (const Case& c : folders) EXPECT_EQ(FolderPathText(QString::fromUtf8(c.path)), QString::fromUtf8(c.shown)) << c.path;

    // Built-in Russian first, then the same calls after English.ini is loaded.
    EXPECT_EQ(LabelledText(StringId::CAPTION_FILESYSTEMNAME, u"FAT32"_s), u"Файловая система: FAT32"_s);
    EXPECT_EQ(FoundCountsText(30, 2), u"Найдено файлов: 30, выбрано: 2"_s);
    Localization& l10n = Localization::Instance();
    // English.ini is read from the source tree through KOLVEX_SOURCE_DIR.
    ASSERT_TRUE(l10n.LoadStringsFromFile(qEnvironmentVariable("KOLVEX_SOURCE_DIR") + u"/Lang/English.ini"_s));
    EXPECT_EQ(LabelledText(StringId::CAPTION_FILESYSTEMNAME, u"FAT32"_s), u"File system: FAT32"_s);
    EXPECT_EQ(LabelledText(StringId::CAPTION_FTP_CONNECT, u"127.0.0.1"_s), u"Connecting to the server 127.0.0.1"_s);
    EXPECT_EQ(LabelledText(StringId::MSG_FTP_START_TRANSFER, u"30"_s), u"Preparing to send files (size): 30"_s);
    EXPECT_EQ(FormatText(Str(StringId::CAPTION_HIDDEN_BY_TYPE), {u"1"_s}), u"Deleted files of other types hidden: 1"_s);
    // Size units come from the loaded file too, so B appears instead of Б.
    EXPECT_EQ(SizeToText(540, QLocale::c()), u"540 B"_s);
    const QString notice = CannotOpenNotice(QUrl::fromLocalFile(u"/home/anna/Restored files"_s)).text;
    EXPECT_TRUE(notice.startsWith(u"Could not open: /home/anna/Restored files"_s)) << notice.toStdString();
    // A Russian language file of old puts a space before the comma.
    QTemporaryDir dir;
    QFile old(dir.filePath(u"Russian.ini"_s));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // The bytes open with the UTF-8 byte order mark, and the value keeps two %d placeholders.
    old.write("\xEF\xBB\xBF[VERSION131]\nCAPTION_SEARCHRESULT=\xD0\x9D\xD0\xB0\xD0\xB9\xD0\xB4\xD0\xB5\xD0\xBD\xD0\xBE "
              "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB\xD0\xBE\xD0\xB2: %d , \xD0\xB2\xD1\x8B\xD0\xB1\xD1\x80\xD0\xB0\xD0\xBD\xD0\xBE: %d\n");
    old.close();
    ASSERT_TRUE(l10n.LoadStringsFromFile(old.fileName()));
    // Both counts print with no blank before the comma, even though the file's value has one.
    EXPECT_EQ(FoundCountsText(9, 9), u"Найдено файлов: 9, выбрано: 9"_s);
    // Back to the built-in texts, so the singleton does not carry this file into later tests.
    l10n.UseBuiltInTexts();
}

// The imaging line says the rate is still being measured until one is known,
// instead of "0 B/s" and "? left".
TEST_F(BuiltInTexts, ImagingProgressBeforeAndAfterARateIsKnown) {
    // Only the size is set at first, so no rate is known yet.
    ImagingProgress p;
    p.size = 8 << 20;
    const QString start = ImagingProgressText(p);
    EXPECT_FALSE(start.contains(u"/с"_s)) << start.toStdString();
    EXPECT_FALSE(start.contains(u'?')) << start.toStdString();
    EXPECT_TRUE(start.contains(u"измеряются"_s)) << start.toStdString();
    // 4 MiB are rescued at 2 MiB a second; remainingMs is set directly, so the 2000 ms only has to
    // appear as clock text after the rate.
    p.rescued = 4 << 20;
    p.bytesPerSecond = 2 << 20;
    p.remainingMs = 2000;
    const QString going = ImagingProgressText(p);
    EXPECT_TRUE(going.contains(SizeToText(2 << 20) + u"/с, осталось "_s + MsToClockText(2000))) << going.toStdString();
}
