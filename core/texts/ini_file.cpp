// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/texts/ini_file.h"

#include <QFile>
#include <QStringDecoder>

namespace vormand {

// Reads small INI text files into named sections of keys, with both names case-insensitive.
// DecodeTextFile chooses the encoding from a byte-order mark, with UTF-8 when there is none, and
// refuses bytes that do not decode cleanly. Parse clears earlier results, decodes the text and
// fills sections_ under lowercased names while counting malformed lines in brokenLines_. Load
// feeds a file no larger than kMaxBytes to Parse, and Value lowercases both the section and the
// key before looking them up. A file without a mark that holds NUL bytes, and UTF-16 text of odd
// length, are refused.
std::optional<QString> DecodeTextFile(const QByteArray& bytes) {
    QStringConverter::Encoding encoding = QStringConverter::Utf8;
    qsizetype skip = 0;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        skip = 3;
    } else if (bytes.startsWith("\xFF\xFE")) {
        encoding = QStringConverter::Utf16LE;
        skip = 2;
    } else if (bytes.startsWith("\xFE\xFF")) {
        encoding = QStringConverter::Utf16BE;
        skip = 2;
    }
    const QByteArrayView body = QByteArrayView(bytes).sliced(skip);
    // A UTF-16 file without a byte-order mark shows up as NUL bytes.
    if (encoding == QStringConverter::Utf8 && body.contains('\0')) return std::nullopt;
    if (encoding != QStringConverter::Utf8 && body.size() % 2 != 0) return std::nullopt;
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(body);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

bool IniFile::Parse(const QByteArray& bytes) {
    sections_.clear();
    brokenLines_ = 0;
    // Input over the limit fails before any decoding, leaving no sections.
    if (bytes.size() > kMaxBytes) return false;
    const std::optional<QString> text = DecodeTextFile(bytes);
    if (!text) return false;

    QHash<QString, QString>* current = nullptr;
    const QStringList lines = text->split(u'\n');
    for (QString line : lines) {
        if (line.endsWith(u'\r')) line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u';') || trimmed.startsWith(u'#')) continue;
        if (trimmed.startsWith(u'[')) {
            if (trimmed.endsWith(u']') && trimmed.size() > 2) {
                // Section names are trimmed and lowercased, so [ Main ] and [main] are one
                // section; "[]" has size 2 and counts as broken.
                current = &sections_[trimmed.mid(1, trimmed.size() - 2).trimmed().toLower()];
            } else {
                // A broken header: its keys must not land in the previous section.
                current = nullptr;
                ++brokenLines_;
            }
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // A line with no '=', one starting with '=', or one with a blank key counts as broken.
        // Only the key is trimmed, so the value keeps its spaces.
        const QString key = equals > 0 ? line.left(equals).trimmed() : QString();
        if (key.isEmpty()) {
            ++brokenLines_;
            continue;
        }
        // Keys before any header, or after a broken one, are dropped without being counted as
        // broken.
        if (current == nullptr) continue;
        const QString lowered = key.toLower();
        // The first occurrence of a key wins.
        if (!current->contains(lowered)) current->insert(lowered, line.mid(equals + 1));
    }
    return true;
}

bool IniFile::Load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        sections_.clear();
        return false;
    }
    // Checked before reading, so an oversized file is never read into memory.
    if (file.size() > kMaxBytes) {
        sections_.clear();
        return false;
    }
    return Parse(file.readAll());
}

std::optional<QString> IniFile::Value(const QString& section, const QString& key) const {
    const auto s = sections_.constFind(section.toLower());
    if (s == sections_.constEnd()) return std::nullopt;
    const auto k = s->constFind(key.toLower());
    if (k == s->constEnd()) return std::nullopt;
    return *k;
}

QString IniFile::Value(const QString& section, const QString& key, const QString& fallback) const {
    return Value(section, key).value_or(fallback);
}


}  // namespace vormand
