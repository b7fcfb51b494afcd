// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recovery/file_naming.h"

#include <sys/stat.h>

#include <QFile>

namespace vormand {

using namespace Qt::StringLiterals;

namespace {

bool IsUnsafeCodePoint(char32_t c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == u'/' || c == u'\\';
}

int Utf8Length(char32_t c) {
    if (c < 0x80) return 1;
    if (c < 0x800) return 2;
    if (c < 0x10000) return 3;
    return 4;
}

// Longest extension (dot included) kept whole when a name is cut.
constexpr int kKeptExtensionBytes = 32;

}  // namespace

// Walks code points, joining a valid surrogate pair into one so a pair is never split, and stops
// before the first one that would pass maxBytes; for "aé€" with maxBytes 4, "a" takes 1 byte and
// "é" 2 (3 in all), "€" needs 3 more (6 > 4), so "aé" is returned. A lone surrogate counts as 3
// bytes.
QString TruncateUtf8(const QString& text, int maxBytes) {
    int bytes = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        char32_t c = text.at(i).unicode();
        qsizetype units = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            units = 2;
        }
        const int len = Utf8Length(c);
        if (bytes + len > maxBytes) break;
        bytes += len;
        i += units;
    }
    return text.left(i);
}

// The last dot decides: "a.tar.gz" gives ".gz", "name." gives "." and ".bashrc" gives the whole
// name.
QString DottedExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot);
}

bool RefusedOnWindows(QChar c) {
    static const QString kRefused = QStringLiteral(":?*\"<>|\\/");
    return c.unicode() < 0x20 || kRefused.contains(c);
}

namespace {

// Windows opens these as devices, whatever the extension.
bool ReservedDeviceName(const QString& base) {
    // The base is trimmed and upper-cased before comparing, so " con " matches too.
    static const QStringList kNames = {u"CON"_s, u"PRN"_s, u"AUX"_s, u"NUL"_s, u"CONIN$"_s, u"CONOUT$"_s};
    const QString upper = base.trimmed().toUpper();
    if (kNames.contains(upper)) return true;
    // COM or LPT followed by one character: a digit 0 to 9, or superscript one, two or three
    // (0xB9, 0xB2, 0xB3).
    return upper.size() == 4 && (upper.startsWith(u"COM"_s) || upper.startsWith(u"LPT"_s)) &&
           ((upper[3] >= u'0' && upper[3] <= u'9') || upper[3] == QChar(0xB9) || upper[3] == QChar(0xB2) ||
            upper[3] == QChar(0xB3));
}

}  // namespace

// Refused characters are replaced first, then trailing dots and spaces from the end back to the
// first other character ("a. ." becomes "a___").
QString PortableFileName(const QString& safeName) {
    QString out = safeName;
    for (QChar& c : out)
        if (RefusedOnWindows(c)) c = u'_';
    for (qsizetype i = out.size(); i > 0 && (out[i - 1] == u'.' || out[i - 1] == u' '); --i) out[i - 1] = u'_';
    // Unlike DottedExtension, the base ends at the first dot, so "nul.tar.gz" becomes
    // "nul_.tar.gz".
    const qsizetype dot = out.indexOf(u'.');
    const QString base = dot < 0 ? out : out.left(dot);
    if (ReservedDeviceName(base)) out.insert(base.size(), u'_');
    return out;
}

// Exact mount types first, then any "fuse." type naming fat or ntfs; anything else, the empty type
// too, gets Posix rules.
NameRules NameRulesForType(const QString& type) {
    static const QStringList kWindows = {u"vfat"_s, u"msdos"_s, u"exfat"_s, u"ntfs"_s, u"ntfs3"_s, u"fuseblk"_s};
    if (kWindows.contains(type)) return NameRules::Windows;
    if (type.startsWith(u"fuse."_s) && (type.contains(u"fat"_s) || type.contains(u"ntfs"_s)))
        return NameRules::Windows;
    return NameRules::Posix;
}

QString TargetFileName(const QString& untrusted, NameRules rules) {
    // SafeFileName runs first, so PortableFileName only ever sees one harmless component.
    const QString safe = SafeFileName(untrusted);
    return rules == NameRules::Windows ? PortableFileName(safe) : safe;
}

bool IsBidiControl(char16_t c) {
    // Arabic letter mark, the left-to-right and right-to-left marks, the embeddings and overrides
    // 0x202A to 0x202E and the isolates 0x2066 to 0x2069.
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

QString VisibleName(const QString& untrusted) {
    QString out;
    out.reserve(untrusted.size());
    for (const QChar c : untrusted) {
        if (IsBidiControl(c.unicode()))
            out += QStringLiteral("\\u") + QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0');
        else
            out += c;
    }
    return out;
}

QString SafeFileName(const QString& untrusted) {
    QString out;
    out.reserve(untrusted.size());
    for (qsizetype i = 0; i < untrusted.size(); ++i) {
        const QChar ch = untrusted.at(i);
        // Only a high surrogate followed by a low one is kept; a lone surrogate becomes "_".
        if (ch.isHighSurrogate() && i + 1 < untrusted.size() && untrusted.at(i + 1).isLowSurrogate()) {
            out += ch;
            out += untrusted.at(++i);
        } else if (ch.isSurrogate() || IsUnsafeCodePoint(ch.unicode())) {
            out += u'_';
        } else if (IsBidiControl(ch.unicode())) {
            continue;
        } else {
            out += ch;
        }
    }
    if (out.toUtf8().size() > kMaxNameBytes) {
        const QString ext = DottedExtension(out);
        const int extBytes = static_cast<int>(ext.toUtf8().size());
        // The extension is kept only when it exists, fits in 32 bytes and is shorter than the
        // name; a 300-byte base plus ".jpg" keeps ".jpg" and cuts the base to 251 bytes, 255 in
        // all.
        if (!ext.isEmpty() && extBytes <= kKeptExtensionBytes && ext.size() < out.size())
            out = TruncateUtf8(out.left(out.size() - ext.size()), kMaxNameBytes - extBytes) + ext;
        else
            out = TruncateUtf8(out, kMaxNameBytes);
    }
    // Checked after cutting: a name made only of bidirectional controls ends up empty here.
    if (out.isEmpty() || out == u"." || out == u"..") return QStringLiteral("_");
    return out;
}

QStringList SafeDirectoryComponents(const QString& untrustedPath) {
    QStringList parts;
    QString current;
    auto flush = [&] {
        // Empty pieces from "//" or a leading separator are skipped, so "/a//../b" gives "a", "_",
        // "b".
        if (!current.isEmpty()) parts << SafeFileName(current);
        current.clear();
    };
    for (const QChar ch : untrustedPath) {
        if (ch == u'/' || ch == u'\\')
            flush();
        else
            current += ch;
    }
    flush();
    return parts;
}

bool PathOccupied(const QString& path) {
    struct stat st;
    // lstat, so a dangling link counts as occupied; any failure, a denied lookup too, reads as
    // free.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QString NumberedName(const QString& name, quint64 k) {
    if (k == 0) return name;
    QString ext = DottedExtension(name);
    // For "x.jpg.jpg" the extension is ".jpg" and indexOf finds its first occurrence, so the base
    // is "x" and k = 3 gives "x_3.jpg".
    QString base = ext.isEmpty() ? name : name.left(name.indexOf(ext));
    // An extension too long to leave room for a number is treated as part
    // of the base, so every candidate differs.
    if (ext.toUtf8().size() > kMaxNameBytes - 24) {
        base = name;
        ext.clear();
    }
    const QString suffix = u'_' + QString::number(k) + ext;
    // The suffix's bytes are taken from the 255 first: for k = 12 and ".jpg", "_12.jpg" is 7
    // bytes, so the base is cut to 248.
    const int room = kMaxNameBytes - static_cast<int>(suffix.toUtf8().size());
    return TruncateUtf8(base, room) + suffix;
}

QString CollisionFreeName(const QString& name, const std::function<bool(const QString&)>& occupied) {
    // No upper bound: the loop ends only when occupied reports a candidate free.
    for (quint64 k = 0;; ++k) {
        const QString candidate = NumberedName(name, k);
        if (!occupied(candidate)) return candidate;
    }
}

QString CollisionFreeName(const QString& folder, const QString& name) {
    return CollisionFreeName(name, [&](const QString& candidate) { return PathOccupied(folder + candidate); });
}

}  // namespace vormand
