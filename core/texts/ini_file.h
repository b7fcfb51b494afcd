// SPDX-License-Identifier: GPL-3.0-or-later
// A small reader of INI files as language files use them. Keys are kept
// exactly as written (".lines[0]", ".items[3]" and the like survive), values
// are not trimmed, look-ups ignore case.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

namespace vormand {

class IniFile {
public:
    // Reads UTF-8 (with or without a byte-order mark) and UTF-16 with a
    // byte-order mark. False for text in any other encoding and for files
    // larger than kMaxBytes; the object then holds nothing.
    bool Parse(const QByteArray& bytes);
    bool Load(const QString& path);

    std::optional<QString> Value(const QString& section, const QString& key) const;
    QString Value(const QString& section, const QString& key, const QString& fallback) const;
    // Lines that were neither a section, a key nor a comment.
    int BrokenLines() const { return brokenLines_; }
    bool IsEmpty() const { return sections_.isEmpty(); }

    static constexpr qsizetype kMaxBytes = 8 * 1024 * 1024;

private:
    QHash<QString, QHash<QString, QString>> sections_;  // lower-cased names
    int brokenLines_ = 0;
};

// Decodes a text file's bytes by its byte-order mark (UTF-8 without one);
// nothing for bytes that are not valid text in that encoding.
std::optional<QString> DecodeTextFile(const QByteArray& bytes);

}  // namespace vormand
