// SPDX-License-Identifier: GPL-3.0-or-later
// Names for files written from a scanned volume. Everything read from a
// volume is untrusted: it may name at most one path component.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace vormand {

// Longest name, in UTF-8 bytes, a written file or folder may get (NAME_MAX).
inline constexpr int kMaxNameBytes = 255;

// The one name policy: every name the program writes (restored files and
// folders, preview copies, images), whatever it came from, goes through
// TargetFileName with the rules of the file system it is written to.
enum class NameRules {
    Posix,    // any other file system
    Windows,  // FAT, exFAT, NTFS: refused characters and reserved names too
};

// The rules for a file system by its mount type ("vfat", "fuseblk",
// "fuse.fusefat" ...). A FUSE block mount is taken as NTFS or exFAT.
NameRules NameRulesForType(const QString& fileSystemType);

// SafeFileName, and PortableFileName on top for Windows rules.
QString TargetFileName(const QString& untrusted, NameRules rules);

// Reduces an untrusted name to one harmless path component: separators
// ("/" and "\"), NUL and other control characters and broken UTF-16 become
// "_", bidirectional controls are dropped (so "\u202Egpj.exe" is not shown as
// "exe.jpg"), "." and ".." (and the empty name) become "_", and the result
// is cut to kMaxNameBytes of UTF-8, keeping a short extension where one
// exists.
QString SafeFileName(const QString& untrusted);

// Whether FAT, exFAT or NTFS refuse c in a name (: ? * " < > | \ and controls).
bool RefusedOnWindows(QChar c);

// A safe name as FAT, exFAT and NTFS can hold it and Windows can open it:
// the characters they refuse (so an NTFS stream "name:stream" too) become
// "_", and so do trailing dots and spaces; a reserved device name (CON, PRN,
// AUX, NUL, COM1..9, LPT1..9, with any extension) gets "_" after its base,
// the extension kept ("nul.txt" -> "nul_.txt"). Names they take are
// returned unchanged.
QString PortableFileName(const QString& safeName);

// Whether c reorders the text around it when shown (the bidirectional
// embeddings, overrides, isolates and marks).
bool IsBidiControl(char16_t c);

// A name read from a volume as it may be shown: each bidirectional control
// becomes the visible text \uXXXX, so "\u202Egpj.exe" cannot show as
// "exe.jpg". The name itself is left as it is everywhere else.
QString VisibleName(const QString& untrusted);

// Splits an untrusted directory path at "/" and "\" and makes every
// non-empty component safe; "." and ".." therefore never survive.
QStringList SafeDirectoryComponents(const QString& untrustedPath);

// Cuts text to at most maxBytes of UTF-8 without splitting a character.
QString TruncateUtf8(const QString& text, int maxBytes);

// The extension of a name including its dot, as the last "." starts it
// (empty when there is no dot).
QString DottedExtension(const QString& name);

// True when anything (a file, folder or symbolic link, even a dangling one)
// is present at path.
bool PathOccupied(const QString& path);

// The name under which `name` can be written into folder without replacing
// anything: name, then base_1.ext, base_2.ext ... where base is the part of
// name in front of the first occurrence of its extension. Candidates stay
// within kMaxNameBytes. folder must end with "/".
QString CollisionFreeName(const QString& folder, const QString& name);
// The same search with the caller's idea of an occupied name (a check
// relative to a folder descriptor, for instance).
QString CollisionFreeName(const QString& name, const std::function<bool(const QString&)>& occupied);
// Candidate k of that search: name itself for k = 0, then base_k.ext.
QString NumberedName(const QString& name, quint64 k);

}  // namespace vormand
