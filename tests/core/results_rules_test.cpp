// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recovery/catalogue.h"
#include "core/wizard/results_rules.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <set>

using namespace vormand;
using namespace Qt::StringLiterals;

// The results show each format the filter offers with an icon of its own,
// whatever the case of the extension and however long its spelling; a RAW
// photo or a type with no icon of its own gets the "other" icon. Every icon
// is a picture the program ships, and no two are the same picture.
TEST(ResultsRules, EveryFormatShowsAnIconOfItsOwn) {
    constexpr int other = kTypeIconCount - 1;
    std::map<int, QString> shownFor;
    for (int f = 0; f < kFormatCount; ++f) {
        const Format format = static_cast<Format>(f);
        if (format == Format::Raw) continue;
        const QString key = FormatKey(format);
        const QStringList spellings = ExtensionsOf(format) << key.toUpper();
        std::set<int> icons;
        for (const QString& extension : spellings)
            for (const QString& spelled : {extension, extension.toLower()}) icons.insert(IconIndexOf(spelled));
        ASSERT_EQ(icons.size(), 1u) << key.toStdString();
        const int icon = *icons.begin();
        EXPECT_NE(icon, other) << key.toStdString();
        const auto [it, fresh] = shownFor.emplace(icon, key);
        EXPECT_TRUE(fresh) << key.toStdString() << " shares its icon with " << it->second.toStdString();
    }
    for (const QString& extension : kRawExtensions + QStringList{u""_s, u"J"_s, u"bin"_s})
        EXPECT_EQ(IconIndexOf(extension), other) << extension.toStdString();

    const QString resources = qEnvironmentVariable("KOLVEX_SOURCE_DIR") + u"/app/resources/"_s;
    QFile listed(resources + u"results.qrc"_s);
    ASSERT_TRUE(listed.open(QIODevice::ReadOnly)) << listed.fileName().toStdString();
    const QString qrc = QString::fromUtf8(listed.readAll());
    std::map<QByteArray, int> pictures;
    for (int icon = 0; icon <= other; ++icon) {
        const QString name = u"types/type-%1.svg"_s.arg(icon, 2, 10, QLatin1Char('0'));
        EXPECT_TRUE(qrc.contains(u"<file>"_s + name + u"</file>"_s)) << name.toStdString();
        QFile picture(resources + name);
        ASSERT_TRUE(picture.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray bytes = picture.readAll();
        EXPECT_TRUE(bytes.contains("<svg")) << name.toStdString();
        const auto [it, fresh] = pictures.emplace(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256), icon);
        EXPECT_TRUE(fresh) << name.toStdString() << " is the picture of icon " << it->second;
    }
}

TEST(ResultsRules, ThumbnailsStopAtTenThousand) {
    EXPECT_TRUE(ThumbnailsOffered(9999));
    EXPECT_FALSE(ThumbnailsOffered(10000));
    EXPECT_EQ(EffectiveView(ResultsView::LargeIcons, 9999), ResultsView::LargeIcons);
    EXPECT_EQ(EffectiveView(ResultsView::LargeIcons, 10000), ResultsView::List);
    EXPECT_EQ(EffectiveView(ResultsView::Table, 100000), ResultsView::List);
}

// The cells that fit side by side, spread evenly: no room for another
// cell, nor for a wider gap.
TEST(ResultsRules, ThumbnailGridFillsTheRow) {
    for (const int view : {800, 1000, 1366, 1920}) {
        const int room = view - 16 - 4;  // the scroll bar and the frame
        const ThumbGrid grid = LayoutThumbnailGrid(view, 16, 170);
        SCOPED_TRACE(view);
        ASSERT_GE(grid.columns, 1);
        EXPECT_LE(grid.columns * 170 + (grid.columns + 1) * grid.gap, room);
        EXPECT_GT((grid.columns + 1) * 170, room);
        EXPECT_GT(grid.columns * 170 + (grid.columns + 1) * (grid.gap + 1), room);
    }
    // Narrower than one cell, no width, no cell size: nothing to lay out.
    for (const auto& [view, thumb] : {std::pair{170, 170}, std::pair{0, 170}, std::pair{1000, 0}}) {
        const ThumbGrid grid = LayoutThumbnailGrid(view, 16, thumb);
        EXPECT_EQ(grid.columns, 0) << view;
        EXPECT_EQ(grid.gap, 0) << view;
    }
}

TEST(ResultsRules, MarkStaysInsideItsCell) {
    const QSize cell(170, 170);
    // A landscape picture lower than the cell is centred: its mark moves right with it.
    EXPECT_GT(MarkPosition(cell, QSize(160, 120)).x(), MarkPosition(cell, QSize(160, 160)).x());
    for (QSize picture : {QSize(0, 0), QSize(170, 170), QSize(1000, 10), QSize(10, 1000), QSize(160, 120)}) {
        const QRect spot = MarkHotSpot(cell, picture);
        EXPECT_TRUE(QRect(QPoint(0, 0), cell).contains(spot)) << picture.width() << "x" << picture.height();
        EXPECT_EQ(spot.size(), QSize(25, 25));
    }
}

TEST(ResultsRules, WindowComesBackFullyVisible) {
    const QList<QRect> screens = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    struct Case {
        const char* what;
        QRect stored;
        WindowState state;
        QRect placed;  // when normal
    } cases[] = {
        {"inside the second screen", {2000, 100, 900, 700}, WindowState::Normal, {2000, 100, 900, 700}},
        {"partly off the second screen", {2900, 800, 900, 700}, WindowState::Normal, {2300, 324, 900, 700}},
        {"on a screen that is gone", {5000, 3000, 900, 700}, WindowState::Normal, {1020, 380, 900, 700}},
        {"partly off the primary, above and left", {-300, -50, 900, 700}, WindowState::Normal, {0, 0, 900, 700}},
        {"larger than its screen", {1920, 0, 1500, 900}, WindowState::Maximized, {}},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        QSettings store(dir.filePath(u"Vormand.conf"_s), QSettings::IniFormat);
        SaveFormPlacement(store, u"MainForm"_s, FormPlacement{WindowState::Normal, c.stored});
        const FormPlacement placement = LoadFormPlacement(store, u"MainForm"_s, WindowState::Normal, screens, 0);
        EXPECT_EQ(placement.state, c.state) << c.what;
        if (c.state == WindowState::Normal) {
            ASSERT_TRUE(placement.geometry) << c.what;
            EXPECT_EQ(*placement.geometry, c.placed) << c.what;
        }
    }
}
