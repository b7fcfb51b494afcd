// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recovery/engine_binding.h"
#include "core/recovery/scan.h"

#include "core/test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace vormand;
using namespace Qt::StringLiterals;

TEST(EngineBinding, RecoveryChanceByState) {
    // State 0: clusters past the end of a truncated image, nothing to get back.
    const std::pair<int, int> cases[] = {{0, 0}, {1, 95}, {2, 0}, {3, 30}, {4, 100}, {5, 50}, {-1, 50}};
    for (const auto& [state, chance] : cases) EXPECT_EQ(RecoveryChance(state), chance) << state;
}

TEST(EngineBinding, DecodesShortNamesInTheChosenCodePage) {
    // The byte 0x8F is followed by 'A'. The expected letters show how 866 and 437 decode it.
    const QByteArray bytes("\x8F" "A", 2);
    EXPECT_EQ(DecodeCodePage(bytes, 866), u"ПA"_s);
    EXPECT_EQ(DecodeCodePage(bytes, 437), u"ÅA"_s);
    // An unknown code page falls back to Latin-1 rather than failing.
    EXPECT_EQ(DecodeCodePage(bytes, 99999), QString::fromLatin1(bytes));  // no such code page
    EXPECT_EQ(DecodeCodePage(QByteArray(), 866), QString());
    // Other bytes in the same code page, then the first ones again.
    EXPECT_EQ(DecodeCodePage(QByteArray("\x8E" "B", 2), 866), u"ОB"_s);
    EXPECT_EQ(DecodeCodePage(bytes, 866), u"ПA"_s);

    EngineBinding binding;
    EXPECT_EQ(binding.CodePage(), kDefaultCodePage);
    binding.SetCodePage(866);
    EXPECT_EQ(binding.CodePage(), 866);
    // An invalid code page resets to the default rather than keeping the earlier 866.
    for (int bad : {0, -5, 70000}) {
        binding.SetCodePage(bad);
        EXPECT_EQ(binding.CodePage(), kDefaultCodePage) << bad;
    }
}

// A FAT volume whose one deleted file has only a short name with a byte
// above 0x7F: the name the scan shows depends on the code page it was given.
TEST(EngineBinding, TheScanReadsShortNamesWithTheRequestedCodePage) {
    const QStringList bins{u"/usr/sbin"_s, u"/sbin"_s, u"/usr/bin"_s};
    const QString mkfs = QStandardPaths::findExecutable(u"mkfs.fat"_s, bins);
    const QString mcopy = QStandardPaths::findExecutable(u"mcopy"_s, bins);
    const QString mdel = QStandardPaths::findExecutable(u"mdel"_s, bins);
    if (mkfs.isEmpty() || mcopy.isEmpty() || mdel.isEmpty()) GTEST_SKIP() << "dosfstools or mtools missing";
    QTemporaryDir dir;
    const QString image = dir.filePath(u"cp.img"_s);
    const QString payload = dir.filePath(u"AB.TXT"_s);
    QFile text(payload);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write(QByteArray(3000, 'x'));
    text.close();
    auto run = [](const QString& tool, const QStringList& args) {
        QProcess process;
        process.start(tool, args);
        return process.waitForFinished(30000) && process.exitCode() == 0;
    };
    // mkfs.fat -C creates the image file itself, with 2048 blocks of 1 KiB.
    ASSERT_TRUE(run(mkfs, {u"-C"_s, image, u"2048"_s}));
    ASSERT_TRUE(run(mcopy, {u"-i"_s, image, payload, u"::AB.TXT"_s}));
    // Deleting through mtools marks the first byte of the FAT directory entry as 0xE5.
    ASSERT_TRUE(run(mdel, {u"-i"_s, image, u"::AB.TXT"_s}));
    QFile volume(image);
    ASSERT_TRUE(volume.open(QIODevice::ReadWrite));
    QByteArray bytes = volume.readAll();
    // The 11-byte short name of the deleted AB.TXT is 0xE5, then 'B' padded with spaces, then TXT.
    const qsizetype entry = bytes.indexOf(QByteArray("\xE5" "B      TXT", 11));
    ASSERT_GE(entry, 0);
    // The 'B' becomes 0x8F, the byte above 0x7F whose decoding depends on the code page.
    bytes[entry + 1] = '\x8F';
    ASSERT_TRUE(volume.seek(0));
    ASSERT_EQ(volume.write(bytes), bytes.size());
    volume.close();

    const std::pair<int, QChar> cases[] = {{866, u'П'}, {437, u'Å'}};
    for (const auto& [codePage, letter] : cases) {
        ScanController controller;
        ScanFrontEnd quiet;
        ScanRequest request;
        request.source = image;
        request.admitAll = true;
        request.codePage = codePage;
        const ScanOutcome outcome = controller.RunScan(request, quiet);
        ASSERT_EQ(outcome.end, ScanEnd::Results) << codePage;
        // The image holds only the deleted file, so exactly one entry is found.
        ASSERT_EQ(controller.catalogue().CatalogueCount(), 1) << codePage;
        EXPECT_TRUE(controller.catalogue().Entries()[0].FileName.contains(letter))
            << codePage << " " << controller.catalogue().Entries()[0].FileName.toStdString();
    }
}
