// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recovery/file_naming.h"

#include "core/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

using namespace vormand;
using namespace Qt::StringLiterals;

namespace {

struct NameCase {
    const char* label;
    QString input;
    QString expected;
};

QString Repeat(QChar c, int n) { return QString(n, c); }

}  // namespace

TEST(SafeFileName, ReducesNastyNamesToOneComponent) {
    const NameCase cases[] = {
        {"plain", u"photo.jpg"_s, u"photo.jpg"_s},
        {"parent traversal", u"../x"_s, u".._x"_s},
        {"absolute path", u"/etc/passwd"_s, u"_etc_passwd"_s},
        {"embedded NUL", QString::fromUtf16(u"a\0b", 3), u"a_b"_s},
        {"dot dot", u".."_s, u"_"_s},
        {"dot", u"."_s, u"_"_s},
        {"empty", QString(), u"_"_s},
        {"control characters", u"a\x01\x1f\x7f" "b\tc\n"_s, u"a___b_c_"_s},
        {"C1 control", u"x"_s + QChar(0x85) + u"y"_s, u"x_y"_s},
        {"backslashes", u"..\\..\\windows\\x.dll"_s, u".._.._windows_x.dll"_s},
        {"lone surrogate", u"a"_s + QChar(0xD800) + u"b"_s, u"a_b"_s},
        {"cyrillic kept", u"Фото отпуск.jpg"_s, u"Фото отпуск.jpg"_s},
        {"emoji kept", u"\U0001F600.png"_s, u"\U0001F600.png"_s},
        {"three dots are an ordinary name", u"..."_s, u"..."_s},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(SafeFileName(c.input), c.expected) << c.label;
    }
}

// The one policy by target: bidirectional controls never, and on FAT, exFAT
// and NTFS nothing Windows refuses or opens as a device.
TEST(TargetFileName, OnePolicyPerTarget) {
    // U+202E is the right-to-left override, which is removed under both policies.
    const QString rlo(QChar(0x202E));
    struct Case {
        const char* label;
        QString input;
        QString posix;
        QString windows;
    };
    // Windows rules put '_' after a reserved device name's base, before its first dot, so
    // "com1.tar.gz" becomes "com1_.tar.gz". They also replace a trailing dot or space and the
    // characters : ? * " < > |. The Posix rules keep all of these.
    const Case cases[] = {
        {"override", u"invoice"_s + rlo + u"gpj.exe"_s, u"invoicegpj.exe"_s, u"invoicegpj.exe"_s},
        {"isolates and marks", QChar(0x2067) + u"a"_s + QChar(0x200F) + u".txt"_s + QChar(0x2069), u"a.txt"_s, u"a.txt"_s},
        {"only controls", rlo + rlo, u"_"_s, u"_"_s},
        {"device name", u"CON"_s, u"CON"_s, u"CON_"_s},
        {"device name with extension", u"nul.txt"_s, u"nul.txt"_s, u"nul_.txt"_s},
        {"numbered device", u"com1.tar.gz"_s, u"com1.tar.gz"_s, u"com1_.tar.gz"_s},
        {"printer port", u"LPT9"_s, u"LPT9"_s, u"LPT9_"_s},
        {"a longer name is none", u"CONSOLE.txt"_s, u"CONSOLE.txt"_s, u"CONSOLE.txt"_s},
        {"trailing dot", u"report."_s, u"report."_s, u"report_"_s},
        {"trailing space", u"report.doc "_s, u"report.doc "_s, u"report.doc_"_s},
        {"refused characters", u"a:b?c*d\"e<f>g|h.txt"_s, u"a:b?c*d\"e<f>g|h.txt"_s, u"a_b_c_d_e_f_g_h.txt"_s},
        {"stream name", u"photo.jpg:Zone.Identifier"_s, u"photo.jpg:Zone.Identifier"_s, u"photo.jpg_Zone.Identifier"_s},
        {"separators", u"../x"_s, u".._x"_s, u".._x"_s},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TargetFileName(c.input, NameRules::Posix), c.posix) << c.label;
        EXPECT_EQ(TargetFileName(c.input, NameRules::Windows), c.windows) << c.label;
    }
    // FAT, exFAT and NTFS types, including their fuse forms, get Windows rules. Every other type
    // listed, including an empty one, gets Posix rules.
    for (const char* type : {"vfat", "msdos", "exfat", "ntfs3", "fuseblk", "fuse.fusefat", "fuse.exfat"})
        EXPECT_EQ(NameRulesForType(QString::fromLatin1(type)), NameRules::Windows) << type;
    for (const char* type : {"ext4", "btrfs", "tmpfs", "xfs", "fuse.sshfs", ""})
        EXPECT_EQ(NameRulesForType(QString::fromLatin1(type)), NameRules::Posix) << type;
}

TEST(SafeFileName, BoundsLengthInUtf8Bytes) {
    // 300 ASCII characters with an extension: cut to 255 bytes, extension kept.
    const QString longAscii = Repeat(u'a', 300) + u".jpeg"_s;
    // 300 + 5 = 305 bytes, which is cut to 255 in the base: 250 'a' plus ".jpeg".
    const QString cut = SafeFileName(longAscii);
    EXPECT_EQ(cut.toUtf8().size(), kMaxNameBytes);
    EXPECT_TRUE(cut.endsWith(u".jpeg"));

    // Two-byte characters: never split, never above the bound.
    const QString cyrillic = Repeat(QChar(0x0416), 300);
    const QString cutCyrillic = SafeFileName(cyrillic);
    EXPECT_LE(cutCyrillic.toUtf8().size(), kMaxNameBytes);
    // Ж takes 2 bytes, so 127 × 2 = 254. A 128th letter would make 256.
    EXPECT_EQ(cutCyrillic.toUtf8().size(), 254);
    EXPECT_EQ(cutCyrillic, Repeat(QChar(0x0416), 127));

    // Four-byte characters (surrogate pairs in UTF-16) are not split either.
    QString emoji;
    for (int i = 0; i < 100; ++i) emoji += QString::fromUcs4(U"\U0001F600", 1);
    const QString cutEmoji = SafeFileName(emoji);
    // Each emoji takes 4 bytes, so 63 × 4 = 252. A 64th would make 256.
    EXPECT_EQ(cutEmoji.toUtf8().size(), 252);
    EXPECT_FALSE(cutEmoji.back().isHighSurrogate());

    // A name that is all extension is simply cut.
    const QString allExtension = u'.' + Repeat(u'x', 300);
    EXPECT_EQ(SafeFileName(allExtension).toUtf8().size(), kMaxNameBytes);
}

TEST(SafeDirectoryComponents, NothingClimbsOut) {
    // Backslashes split too, and empty components vanish. "." and ".." become "_" rather than
    // moving up a level.
    EXPECT_EQ(SafeDirectoryComponents(u"\\DCIM\\100CANON"_s), (QStringList{u"DCIM"_s, u"100CANON"_s}));
    EXPECT_EQ(SafeDirectoryComponents(u"../../etc"_s), (QStringList{u"_"_s, u"_"_s, u"etc"_s}));
    EXPECT_EQ(SafeDirectoryComponents(u"/./a//b/"_s), (QStringList{u"_"_s, u"a"_s, u"b"_s}));
    EXPECT_TRUE(SafeDirectoryComponents(QString()).isEmpty());
    // The NUL becomes '_' inside its own component.
    EXPECT_EQ(SafeDirectoryComponents(QString::fromUtf16(u"a\0/b", 4)), (QStringList{u"a_"_s, u"b"_s}));
}

TEST(CollisionFreeName, NumbersAfterTheBase) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + u'/';
    auto touch = [&](const QString& name) {
        QFile file(folder + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };
    EXPECT_EQ(CollisionFreeName(folder, u"photo.jpg"_s), u"photo.jpg"_s);
    touch(u"photo.jpg"_s);
    // The number goes after the base and before the extension, counting up from 1 to the first
    // free name.
    EXPECT_EQ(CollisionFreeName(folder, u"photo.jpg"_s), u"photo_1.jpg"_s);
    touch(u"photo_1.jpg"_s);
    EXPECT_EQ(CollisionFreeName(folder, u"photo.jpg"_s), u"photo_2.jpg"_s);

    touch(u"README"_s);
    // A name without an extension just takes the number at its end.
    EXPECT_EQ(CollisionFreeName(folder, u"README"_s), u"README_1"_s);

    // A dangling symbolic link counts as taken: writing through it would
    // create a file somewhere else.
    ASSERT_EQ(::symlink("/nonexistent/target", QFile::encodeName(folder + u"link.jpg"_s).constData()), 0);
    EXPECT_EQ(CollisionFreeName(folder, u"link.jpg"_s), u"link_1.jpg"_s);

    // Long names stay within the bound with their number.
    const QString longName = SafeFileName(Repeat(u'n', 300) + u".jpg"_s);
    touch(longName);
    const QString second = CollisionFreeName(folder, longName);
    EXPECT_LE(second.toUtf8().size(), kMaxNameBytes);
    EXPECT_TRUE(second.endsWith(u"_1.jpg"));
}
