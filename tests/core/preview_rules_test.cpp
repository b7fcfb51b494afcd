// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/wizard/preview_rules.h"

#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace vormand;
using namespace Qt::StringLiterals;

// Checks the pure rules behind the preview: which preview kind an extension gets, the size limit,
// how pictures fit the box, the camera and number texts, the save extension, row wrapping, player
// times, and the temporary copies used for playback. Each test calls the rules directly with fixed
// inputs and compares the results with literals. Only the last test touches the file system: it
// works in a QTemporaryDir and holds a file open through a raw POSIX descriptor while TempCopy
// removes that file.
TEST(PreviewRules, KindFollowsTheExtension) {
    const struct {
        const char16_t* ext;
        PreviewKind kind;
    } cases[] = {
        {u"JPG", PreviewKind::Picture}, {u"jpeg", PreviewKind::Picture}, {u"JPE", PreviewKind::Picture},
        {u"PNG", PreviewKind::Picture}, {u"TIFF", PreviewKind::Picture}, {u"PSD", PreviewKind::Picture},
        {u"NEF", PreviewKind::Raw},     {u"RAF", PreviewKind::Raw},      {u"rw2", PreviewKind::Raw},
        {u"DNG", PreviewKind::Raw},     {u"CR2", PreviewKind::Raw},      {u"AVI", PreviewKind::Video},
        {u"MP4", PreviewKind::Video},   {u"mkv", PreviewKind::Video},    {u"MP3", PreviewKind::Audio},
        {u"TXT", PreviewKind::None},    {u"", PreviewKind::None},        {u"DOC", PreviewKind::None},
    };
    // Matching ignores case (JPG, jpeg, rw2). An empty or unknown extension gives None.
    for (const auto& c : cases)
        EXPECT_EQ(PreviewKindOf(QString::fromUtf16(c.ext)), c.kind) << QString::fromUtf16(c.ext).toStdString();
}

TEST(PreviewRules, ExactlyOneHundredMebibytesIsStillPreviewed) {
    // The limit is 100 MiB, or 104857600 bytes, inclusive: that size still previews, one byte more
    // does not, and an empty file is never too large.
    EXPECT_FALSE(TooLargeForPreview(104857600));
    EXPECT_TRUE(TooLargeForPreview(104857601));
    EXPECT_FALSE(TooLargeForPreview(0));
}

TEST(PreviewRules, PicturesShrinkToTheBoxKeepingTheirShape) {
    const struct {
        QSize source;
        QSize shown;
    } cases[] = {
        {{1600, 1200}, {800, 600}},  // same shape as the box
        {{1200, 1600}, {450, 600}},  // portrait (a turned photo)
        {{4000, 1000}, {800, 200}},  // panorama: the width decides
        {{6000, 4000}, {800, 533}},  // 3:2 rounds to whole pixels
        {{801, 600}, {800, 599}},    // one pixel too wide
        {{800, 600}, {800, 600}},    // exactly the box
        {{640, 480}, {640, 480}},    // small ones are not enlarged
        {{8, 8}, {8, 8}},
        {{1, 5000}, {1, 600}},       // never below one pixel
    };
    // The box is 800x600, and the source shrinks by the smaller of 800/width and 600/height
    // without ever growing. Worked: 6000x4000 takes min(0.133, 0.15) = 0.133, giving 800 x 533.3,
    // which rounds to 533. For 1x5000 the factor is 0.12, and the width is held at one pixel.
    for (const auto& c : cases)
        EXPECT_EQ(PreviewSizeOf(c.source), c.shown) << c.source.width() << 'x' << c.source.height();
    // The box is a parameter here and, unlike PreviewSizeOf, the picture may grow: 100x50 takes
    // min(8, 12) = 8 and becomes 800x400.
    EXPECT_EQ(FitKeepingAspect({100, 50}, {800, 600}), QSize(800, 400));
}

TEST(PreviewRules, CameraTexts) {
    const QLocale c = QLocale::c();
    ExifSummary exif;
    exif.model = u"Canon EOS 40D"_s;
    exif.datetime = u"2008:05:30 15:56:01"_s;
    exif.exposureTime = 1.0f / 250;
    exif.fNumber = 7.1f;
    exif.focalLength = 135;
    // Aperture gets "f/" and one decimal. Focal length gets one decimal and a unit suffix, and
    // date and model pass through unchanged.
    CameraTexts texts = CameraGroupTexts(exif, c);
    EXPECT_EQ(texts.camera, u"Canon EOS 40D"_s);
    EXPECT_EQ(texts.date, u"2008:05:30 15:56:01"_s);
    EXPECT_EQ(texts.exposure, u"1/250.0"_s);
    EXPECT_EQ(texts.aperture, u"f/7.1"_s);
    EXPECT_EQ(texts.focalLength, u"135.0 мм."_s);
    EXPECT_TRUE(texts.visible);

    // The focal length alone does not show the group; no exposure reads "0".
    ExifSummary focalOnly;
    focalOnly.focalLength = 6.3f;
    texts = CameraGroupTexts(focalOnly, c);
    EXPECT_FALSE(texts.visible);
    EXPECT_EQ(texts.exposure, u"0"_s);
    EXPECT_EQ(texts.aperture, QString());
    EXPECT_EQ(texts.focalLength, u"6.3 мм."_s);

    ExifSummary exposureOnly;
    exposureOnly.exposureTime = 2.0f;
    // A nonzero exposure alone is enough to show the group.
    EXPECT_TRUE(CameraGroupTexts(exposureOnly, c).visible);
    // Exposure is written as 1/(1/time) with one decimal: 2 s gives 1/0.5, and 1/250 s gives
    // 1/250.0.
    EXPECT_EQ(CameraGroupTexts(exposureOnly, c).exposure, u"1/0.5"_s);
}

TEST(PreviewRules, FixedNumbersRoundToSignificantDigits) {
    const QLocale c = QLocale::c();
    // Four significant digits with one decimal: 6666.67 rounds to 6667 and keeps ".0". When
    // rounding reaches a fifth digit, as 9999.96 does to 10000, the text switches to exponent form
    // with three decimals.
    EXPECT_EQ(FixedNumberText(6666.67, 4, 1, c), u"6667.0"_s);
    EXPECT_EQ(FixedNumberText(9999.96, 4, 1, c), u"1.000E+4"_s);  // rounding adds a digit
    EXPECT_EQ(FixedNumberText(100000, 4, 1, c), u"1.000E+5"_s);
    // The float 2.8f still prints as 2.8 at six digits, without its binary tail.
    EXPECT_EQ(FixedNumberText(2.8f, 6, 1, c), u"2.8"_s);
    EXPECT_EQ(FixedNumberText(0, 6, 1, c), u"0.0"_s);
    // The locale supplies the decimal separator.
    EXPECT_EQ(FixedNumberText(2.8, 6, 1, QLocale(QLocale::Russian)), u"2,8"_s);
}

TEST(PreviewRules, SaveDialogAddsTheExtensionUnlessItEndsTheName) {
    // The last suffix is returned with its dot, and a name without a dot gives none.
    EXPECT_EQ(SaveExtension(u"photo.jpg"_s), u".jpg"_s);
    EXPECT_EQ(SaveExtension(u"README"_s), QString());
    const struct {
        const char16_t* chosen;
        const char16_t* ext;
        const char16_t* written;
    } cases[] = {
        {u"/tmp/copy", u".jpg", u"/tmp/copy.jpg"},
        {u"/tmp/copy.JPG", u".jpg", u"/tmp/copy.JPG.jpg"},  // case-sensitive
        {u"/tmp/copy.jpg", u".jpg", u"/tmp/copy.jpg"},
        {u"/tmp/copy", u"", u"/tmp/copy"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WithSaveExtension(QString::fromUtf16(c.chosen), QString::fromUtf16(c.ext)), QString::fromUtf16(c.written));
}

TEST(PreviewRules, NavigationWraps) {
    // The third argument is the direction. Moving past either end wraps around, a single row stays
    // at 0, a row of -1 moving forward gives 1, and no rows give -1.
    EXPECT_EQ(NeighbourRow(4, 5, true), 0);
    EXPECT_EQ(NeighbourRow(0, 5, false), 4);
    EXPECT_EQ(NeighbourRow(2, 5, true), 3);
    EXPECT_EQ(NeighbourRow(0, 1, true), 0);
    EXPECT_EQ(NeighbourRow(-1, 3, true), 1);
    EXPECT_EQ(NeighbourRow(0, 0, true), -1);
}

TEST(PreviewRules, PlayerTimes) {
    EXPECT_EQ(PlayerTimeText(0), u"0:00:00"_s);
    // Milliseconds are cut to whole seconds, not rounded, and shown as h:mm:ss: 3723999 ms is 3723
    // s, or 1 h 2 min 3 s. Negative times show as zero.
    EXPECT_EQ(PlayerTimeText(3723999), u"1:02:03"_s);
    EXPECT_EQ(PlayerTimeText(59000), u"0:00:59"_s);
    EXPECT_EQ(PlayerTimeText(-40), u"0:00:00"_s);
}

TEST(PreviewRules, TemporaryCopiesStayInTheFolderAndGoAway) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + u'/';
    // A name from the volume cannot leave the folder, nor replace a file there.
    const QString evil = TempCopyPath(folder, u"../../etc/passwd"_s);
    // Whatever path parts the name carries, the result must lie directly in the folder.
    EXPECT_EQ(QFileInfo(evil).absolutePath(), QDir(dir.path()).absolutePath());
    QFile existing(folder + u"photo.jpg"_s);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    // An existing name is kept, and _1 goes in before the extension.
    EXPECT_EQ(TempCopyPath(folder, u"photo.jpg"_s), folder + u"photo_1.jpg"_s);

    const auto make = [&](const QString& name) {
        QFile f(folder + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return f.fileName();
    };
    const QString a = make(u"a.mp3"_s);
    const QString b = make(u"b.mp3"_s);
    {
        TempCopy copy(a);
        // Held open as a player holds it: removal still takes the name away.
        const int fd = ::open(QFile::encodeName(a).constData(), O_RDONLY);
        ASSERT_GE(fd, 0);
        // Set removes the previously held file and holds the new path. Under POSIX the name
        // disappears even while a descriptor still has the file open.
        copy.Set(b);
        EXPECT_FALSE(QFile::exists(a));
        ::close(fd);
        EXPECT_TRUE(QFile::exists(b));
    }
    // Leaving the scope removes the file currently held.
    EXPECT_FALSE(QFile::exists(b));
    const QString c = make(u"c.mp3"_s);
    {
        TempCopy copy(c);
        // Release hands back the path and gives up ownership, so the file outlives the TempCopy.
        EXPECT_EQ(copy.Release(), c);
    }
    EXPECT_TRUE(QFile::exists(c));
}
