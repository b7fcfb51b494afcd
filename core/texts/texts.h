// SPDX-License-Identifier: GPL-3.0-or-later
// Texts built from numbers: sizes, counts, plural forms.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace vormand {

enum class StringId : int;

// Fills "%s" and "%d" (and "%1"-free Delphi-style "%x" of those two kinds)
// with args in order; "%%" is a percent sign. A format from a language file
// may hold too few or too many placeholders: missing args give empty text,
// surplus args are dropped.
QString FormatText(const QString& format, const QStringList& args);

// A byte count in GB, MB, KB or B with at most four significant digits and
// the locale's decimal separator; unit words from the string table.
QString SizeToText(qint64 bytes, const QLocale& locale = QLocale());

enum class PluralCategory { One, Few, Many };
// Russian plural rule of the summary texts.
PluralCategory PluralForm(qint64 n);

// "Восстановлено 3 файла, общим размером 1,00 МБ".
QString RestoreSummaryText(qint64 count, qint64 bytes, const QLocale& locale = QLocale());

// Bucket text of a found-file count for the usage report.
QString SizeBucketText(qint64 count);

// LabelSearchResult's text for the catalogue size and marked count.
QString FoundCountsText(qint64 found, qint64 marked);
// A label text and its value, one space apart: language files lose a
// label's trailing space, and some labels carried a stray one.
QString LabelledText(StringId label, const QString& value);
// A found file's folder as the engine gives it ("\\Pictures\\Edited", "/a/b",
// empty for the root), split into its names.
QStringList PathParts(const QString& path);
// That folder as shown: "/Pictures/Edited", "/" for the root.
QString FolderPathText(const QString& path);

// Language texts use CR LF line breaks; a terminal wants LF.
QString ToTerminalText(const QString& text);

}  // namespace vormand
