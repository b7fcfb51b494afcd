#include "core/wizard/results_rules.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace vormand;
using namespace Qt::StringLiterals;

TEST(ResultsRules, IconIndexOf) {
    const std::pair<QString, int> cases[] = {
        {u"jpeg"_s, 0}, {u"JPG"_s, 0}, {u"jpe"_s, 0}, {u"png"_s, 1},  {u"tiff"_s, 4}, {u"docx"_s, 6},
        {u"xlsx"_s, 8}, {u"pptx"_s, 9}, {u"7z"_s, 17}, {u"html"_s, 18}, {u"xml"_s, 20}, {u"cr2"_s, 21},
        {u"dng"_s, 21}, {u""_s, 21},    {u"J"_s, 21},  {u"mp3"_s, 15},
    };
    for (const auto& [ext, icon] : cases) EXPECT_EQ(IconIndexOf(ext), icon) << ext.toStdString();
}

TEST(ResultsRules, ThumbnailsStopAtTenThousand) {
    EXPECT_TRUE(ThumbnailsOffered(9999));
    EXPECT_FALSE(ThumbnailsOffered(10000));
    EXPECT_EQ(EffectiveView(ResultsView::LargeIcons, 9999), ResultsView::LargeIcons);
    EXPECT_EQ(EffectiveView(ResultsView::LargeIcons, 10000), ResultsView::List);
    EXPECT_EQ(EffectiveView(ResultsView::Table, 100000), ResultsView::List);
}

TEST(ResultsRules, ThumbnailGrid) {
    struct Case {
        int view, bar, thumb, columns, gap;
    } cases[] = {
        {800, 16, 170, 4, (780 % 170) / 5},
        {170, 16, 170, 0, 0},  // narrower than one cell: one column, no gap
        {0, 16, 170, 0, 0},
        {1000, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const ThumbGrid grid = LayoutThumbnailGrid(c.view, c.bar, c.thumb);
        EXPECT_EQ(grid.columns, c.columns) << c.view;
        EXPECT_EQ(grid.gap, c.gap) << c.view;
    }
}

TEST(ResultsRules, MarkStaysInsideItsCell) {
    const QSize cell(170, 170);
    // A landscape picture lower than the cell moves the mark right by half the difference.
    EXPECT_EQ(MarkPosition(cell, QSize(160, 120)), QPoint(160 + 10 / 3 - 10 - 40 + 25, 110));
    for (QSize picture : {QSize(0, 0), QSize(170, 170), QSize(1000, 10), QSize(10, 1000)}) {
        const QRect spot = MarkHotSpot(cell, picture);
        EXPECT_TRUE(QRect(QPoint(0, 0), cell).contains(spot)) << picture.width() << "x" << picture.height();
        EXPECT_EQ(spot.size(), QSize(25, 25));
    }
}

TEST(ResultsRules, FilterLabelWidth) {
    EXPECT_EQ(FilterLabelWidth(true, 300), 70);
    EXPECT_EQ(FilterLabelWidth(false, 90), 90);
    EXPECT_EQ(FilterLabelWidth(false, 300), 140);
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
