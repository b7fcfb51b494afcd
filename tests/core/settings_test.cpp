// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/support/settings.h"

#include "core/test_support.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace vormand;
using namespace Qt::StringLiterals;

TEST(Settings, FirstRunDefaults) {
    QTemporaryDir dir;
    // A fresh path has no stored keys, so every field comes from the loader's defaults and
    // isFirstExecute is set.
    auto store = OpenSettings(dir.filePath(u"Vormand.conf"_s));
    const MainSettings settings = LoadMainSettings(*store);
    EXPECT_TRUE(settings.isFirstExecute);
    EXPECT_TRUE(settings.fullScan);
    EXPECT_EQ(settings.view, ResultsView::List);
    EXPECT_EQ(settings.sort, SortOrder::ByName);
    EXPECT_EQ(settings.sortDirection, 0);
    EXPECT_TRUE(settings.checkAll);
    EXPECT_TRUE(settings.showHintPanel);
    EXPECT_TRUE(settings.filesAppFolder.isEmpty());
}

// Out-of-range values are clamped. FilesView 7 gives 3, while 0 and -5 give 1. FilesSort 9 gives
// 3. A direction of -1 gives 0 and 5 gives 1. Text that is not a number falls back to 1.
TEST(Settings, ClampsAndTypes) {
    struct Case {
        const char* key;
        QVariant stored;
        // The view, sort and direction expected after loading with only key set to stored.
        int view, sort, direction;
    } cases[] = {
        {"FilesView", 7, 3, 1, 0},        {"FilesView", 0, 1, 1, 0},        {"FilesView", -5, 1, 1, 0},
        {"FilesView", u"abc"_s, 1, 1, 0}, {"FilesSort", 9, 1, 3, 0},        {"FilesSort", 2, 1, 2, 0},
        {"FilesSortDirection", -1, 1, 1, 0}, {"FilesSortDirection", 5, 1, 1, 1},
    };
    // Each case uses its own folder, so one stored key never leaks into the next case.
    for (const Case& c : cases) {
        QTemporaryDir dir;
        auto store = OpenSettings(dir.filePath(u"Vormand.conf"_s));
        store->setValue(QString::fromLatin1(c.key), c.stored);
        const MainSettings settings = LoadMainSettings(*store);
        EXPECT_EQ(static_cast<int>(settings.view), c.view) << c.key;
        EXPECT_EQ(static_cast<int>(settings.sort), c.sort) << c.key;
        EXPECT_EQ(settings.sortDirection, c.direction) << c.key;
    }
}

TEST(Settings, RoundTripAndPreviewOrderComesBackBySize) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Vormand.conf"_s);
    MainSettings written;
    written.filesAppFolder = u"  /tmp/roots/  "_s;
    written.checkAll = false;
    written.fullScan = false;
    written.view = ResultsView::LargeIcons;
    written.sort = SortOrder::ByPreview;
    written.sortDirection = 1;
    written.showHintPanel = false;
    {
        // This store is destroyed at the end of the block, before the second open rereads the same
        // file.
        auto store = OpenSettings(path);
        SaveMainSettings(*store, written);
    }
    auto store = OpenSettings(path);
    const MainSettings read = LoadMainSettings(*store);
    EXPECT_FALSE(read.isFirstExecute);
    EXPECT_EQ(read.filesAppFolder, u"/tmp/roots/"_s);  // read trimmed
    EXPECT_FALSE(read.checkAll);
    EXPECT_FALSE(read.fullScan);
    EXPECT_EQ(read.view, ResultsView::LargeIcons);
    // ByPreview is saved but is loaded as BySize.
    EXPECT_EQ(read.sort, SortOrder::BySize);
    EXPECT_EQ(read.sortDirection, 1);
    EXPECT_FALSE(read.showHintPanel);
    // Saving clears the first-run flag in the store itself.
    EXPECT_EQ(store->value(u"IsFirstExecute"_s).toBool(), false);
}

TEST(Settings, FormPlacement) {
    QTemporaryDir dir;
    auto store = OpenSettings(dir.filePath(u"Vormand.conf"_s));
    const QRect screen(0, 0, 1920, 1080);

    // With nothing saved yet, the given default state comes back with no geometry.
    EXPECT_EQ(LoadFormPlacement(*store, u"MainForm"_s, WindowState::Normal, screen).state, WindowState::Normal);
    EXPECT_FALSE(LoadFormPlacement(*store, u"MainForm"_s, WindowState::Normal, screen).geometry);

    SaveFormPlacement(*store, u"MainForm"_s, {WindowState::Normal, QRect(1800, -50, 900, 600)});
    // The rect reaches x 2700 and y -50 on a 1920 x 1080 screen, so it is shifted to x 1920 - 900
    // = 1020 and y 0, keeping its size.
    const FormPlacement moved = LoadFormPlacement(*store, u"MainForm"_s, WindowState::Normal, screen);
    ASSERT_TRUE(moved.geometry);
    EXPECT_EQ(*moved.geometry, QRect(1020, 0, 900, 600));  // moved back inside

    SaveFormPlacement(*store, u"MainForm"_s, {WindowState::Normal, QRect(0, 0, 2500, 600)});
    // A width of 2500 cannot fit in 1920, so the window comes back maximized instead.
    EXPECT_EQ(LoadFormPlacement(*store, u"MainForm"_s, WindowState::Normal, screen).state, WindowState::Maximized);

    SaveFormPlacement(*store, u"MainForm"_s, {WindowState::Maximized, std::nullopt});
    // Maximized is stored as 2 under the form name with a _WS suffix.
    EXPECT_EQ(store->value(u"MainForm_WS"_s).toInt(), 2);
    EXPECT_EQ(LoadFormPlacement(*store, u"MainForm"_s, WindowState::Normal, screen).state, WindowState::Maximized);

    // A missing one of the four values leaves the window where it is.
    store->setValue(u"MainForm_WS"_s, 0);
    // H is one of the four geometry keys; without it no geometry is returned, even though the
    // state key says normal.
    store->remove(u"MainForm_H"_s);
    EXPECT_FALSE(LoadFormPlacement(*store, u"MainForm"_s, WindowState::Normal, screen).geometry);
}
