// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/texts/texts.h"

#include "core/texts/string_table.h"

#include <QRegularExpression>

namespace vormand {

using namespace Qt::StringLiterals;

// Walks the format once, taking args left to right. Example: "%d of %d" with {"3"} gives "3 of ";
// "%x" and a lone "%" at the end are copied unchanged.
QString FormatText(const QString& format, const QStringList& args) {
    QString out;
    out.reserve(format.size() + 32);
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == u'%' && i + 1 < format.size()) {
            const QChar kind = format.at(i + 1);
            if (kind == u'%') {
                out += u'%';
                ++i;
                continue;
            }
            // %s and %d are treated alike: the arg is inserted as text whatever it holds.
            if (kind == u's' || kind == u'd') {
                if (next < args.size()) out += args.at(next);
                ++next;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// Picks the unit from whole GiB and MiB counts. Example: 1,500,000,000 bytes is 1 whole GiB, so
// two decimals give "1.40" GB; 5,000 bytes is under 1 MiB and above 1024, so it gives "5" KB.
QString SizeToText(qint64 bytes, const QLocale& locale) {
    constexpr qint64 kGiB = qint64(1) << 30;
    constexpr qint64 kMiB = qint64(1) << 20;
    const qint64 g = bytes / kGiB;
    const qint64 m = bytes / kMiB;
    QLocale plain = locale;
    // Without group separators 1023 MiB shows as "1023", not "1,023".
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    auto fixed = [&](double value, int decimals, StringId unit) {
        return plain.toString(value, 'f', decimals) + u' ' + Str(unit);
    };
    if (g >= 100) return QString::number(g) + u' ' + Str(StringId::CAPTION_GB);
    if (g >= 10) return fixed(double(bytes) / double(kGiB), 1, StringId::CAPTION_GB);
    if (g >= 1) return fixed(double(bytes) / double(kGiB), 2, StringId::CAPTION_GB);
    if (m >= 100) return fixed(double(bytes) / double(kMiB), 0, StringId::CAPTION_MB);
    if (m >= 10) return fixed(double(bytes) / double(kMiB), 1, StringId::CAPTION_MB);
    if (m >= 1) return fixed(double(bytes) / double(kMiB), 2, StringId::CAPTION_MB);
    // 1024 itself stays in bytes: "1024" B, not "1" KB.
    if (bytes <= 1024) return QString::number(bytes) + u' ' + Str(StringId::CAPTION_BB);
    return fixed(double(bytes) / 1024.0, 0, StringId::CAPTION_KB);
}

// Example: 21 becomes 1, so One; 104 becomes 4, so Few; 112 becomes 12, so Many; 11 is Many.
PluralCategory PluralForm(qint64 n) {
    qint64 m = n > 99 ? n % 100 : n;
    if (m >= 20) m %= 10;
    if (m == 1) return PluralCategory::One;
    if (m >= 2 && m <= 4) return PluralCategory::Few;
    return PluralCategory::Many;
}

QString RestoreSummaryText(qint64 count, qint64 bytes, const QLocale& locale) {
    // The defaults are the Many forms; the switch replaces them for One and Few.
    StringId verb = StringId::CAPTION_FIND_ENDING_1_1;
    StringId noun = StringId::CAPTION_FILE_ENDING_1;
    // A language file whose "few" and "many" forms are the same has no third
    // form (English and the like): there "one" is exactly 1, not 21 or 101.
    const bool twoForms = Str(StringId::CAPTION_FILE_ENDING_3) == Str(StringId::CAPTION_FILE_ENDING_1) &&
                          Str(StringId::CAPTION_FIND_ENDING_1_3) == Str(StringId::CAPTION_FIND_ENDING_1_1);
    // Example: count 21 is One under the three-form rule but Many when the file has two forms.
    const PluralCategory form =
        twoForms ? (count == 1 ? PluralCategory::One : PluralCategory::Many) : PluralForm(count);
    switch (form) {
    case PluralCategory::One:
        verb = StringId::CAPTION_FIND_ENDING_1_2;
        noun = StringId::CAPTION_FILE_ENDING_2;
        break;
    case PluralCategory::Few:
        verb = StringId::CAPTION_FIND_ENDING_1_3;
        noun = StringId::CAPTION_FILE_ENDING_3;
        break;
    case PluralCategory::Many: break;
    }
    // Args go in the order verb, count, noun, size, filling the summary format's placeholders.
    return FormatText(Str(StringId::CAPTION_RESTORED_SUMMARY_SIZE),
                      {Str(verb), QString::number(count), Str(noun), SizeToText(bytes, locale)});
}

// Each bucket's upper bound is inclusive: 9 falls in the first bucket after none, 10 opens the
// next, and 100 or more falls in the last.
QString SizeBucketText(qint64 count) {
    if (count <= 0) return QStringLiteral("Ничего не найдено");
    if (count <= 9) return QStringLiteral("Найдено до 10 файлов");
    if (count <= 24) return QStringLiteral("Найдено от 10 до 25 файлов");
    if (count <= 39) return QStringLiteral("Найдено от 25 до 40 файлов");
    if (count <= 54) return QStringLiteral("Найдено от 40 до 55 файлов");
    if (count <= 69) return QStringLiteral("Найдено от 55 до 70 файлов");
    if (count <= 84) return QStringLiteral("Найдено от 70 до 85 файлов");
    if (count <= 99) return QStringLiteral("Найдено от 85 до 100 файлов");
    return QStringLiteral("Найдено свыше 100 файлов");
}

// Split by hand: a pattern match per listed file cost more than the rest of its line.
QStringList PathParts(const QString& path) {
    // Both separators split; empty names from leading, trailing or doubled separators are dropped.
    // Example: "\\Pictures\\Edited" gives {"Pictures", "Edited"}.
    QStringList parts;
    qsizetype begin = 0;
    // Runs one step past the end so that the last name is added.
    for (qsizetype i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != u'/' && path[i] != u'\\') continue;
        if (i > begin) parts << path.sliced(begin, i - begin);
        begin = i + 1;
    }
    return parts;
}

// An empty path gives no parts and so "/".
QString FolderPathText(const QString& path) { return u'/' + PathParts(path).join(u'/'); }

// Trimming the label and then adding one space gives exactly one space, whatever the file holds.
QString LabelledText(StringId label, const QString& value) { return Str(label).trimmed() + u' ' + value; }

QString FoundCountsText(qint64 found, qint64 marked) {
    if (marked > 0) {
        // Language files of old carry "%d , "; no space goes before a comma.
        QString text = FormatText(Str(StringId::CAPTION_SEARCHRESULT), {QString::number(found), QString::number(marked)});
        static const QRegularExpression kSpaceBeforeComma(u"\\s+,"_s);
        // Example: "12 , 3" becomes "12, 3".
        return text.replace(kSpaceBeforeComma, u","_s);
    }
    return FormatText(Str(StringId::CAPTION_SEARCHRESULT_NO_SELECT), {QString::number(found)});
}

QString ToTerminalText(const QString& text) {
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return out;
}

}  // namespace vormand
