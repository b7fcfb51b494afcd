// SPDX-License-Identifier: GPL-3.0-or-later
// The settings store: one QSettings file ("Zorv Software"/"Vormand"),
// read once at start and written once at the end.
#pragma once

#include <QList>
#include <QRect>
#include <QSettings>
#include <QString>

#include <memory>
#include <optional>

namespace vormand {

enum class ResultsView { List = 1, Table = 2, LargeIcons = 3 };
enum class SortOrder { ByName = 1, ByFormat = 2, BySize = 3, ByPreview = 4 };

struct MainSettings {
    QString filesAppFolder;         // "FilesAppFolder": PathForTempFiles; empty = default root
    bool checkAll = true;           // "FilesCheckAllFiles"
    bool fullScan = true;           // "FilesFullScan"
    ResultsView view = ResultsView::List;  // "FilesView" 1..3
    SortOrder sort = SortOrder::ByName;    // "FilesSort" 1..3 (preview order is stored as 3)
    int sortDirection = 0;          // "FilesSortDirection" 0..1
    bool showHintPanel = true;      // "FilesShowHintPanel"
    bool contentNames = true;       // "FilesContentNames": unnamed found files named by content
    bool isFirstExecute = true;     // "IsFirstExecute" absent
    QString language;               // "Language": a language choice; empty = from the locale
};

// Placement of a window ("MainForm_WS", "_L", "_T", "_W", "_H").
enum class WindowState { Normal = 0, Maximized = 2 };
struct FormPlacement {
    WindowState state = WindowState::Normal;
    std::optional<QRect> geometry;  // only when all four values were present
};

// Opens the settings (OpenSettingsKey); the store is the native per-user
// file unless a path is given (tests).
std::unique_ptr<QSettings> OpenSettings(const QString& fileOverride = QString());

// Reads every main-window value with its default and clamp.
MainSettings LoadMainSettings(QSettings& store);
void SaveMainSettings(QSettings& store, const MainSettings& settings);

// LoadFormPlacement: the stored state and, for a normal window, the stored
// rectangle fitted to the screen: maximised when the screen is smaller,
// else moved inside it.
FormPlacement LoadFormPlacement(QSettings& store, const QString& formName, WindowState defaultState,
                                const QRect& screen);
void SaveFormPlacement(QSettings& store, const QString& formName, const FormPlacement& placement);
// The screen a stored window comes back on: the one it overlaps most, or
// the primary one when it overlaps none (a screen that is gone).
QRect ScreenForWindow(const QRect& stored, const QList<QRect>& screens, int primary);
// LoadFormPlacement over every screen of the desktop.
FormPlacement LoadFormPlacement(QSettings& store, const QString& formName, WindowState defaultState,
                                const QList<QRect>& screens, int primary);

// PathForTempFiles from the stored root (trimmed; the default root when blank).
QString PathForTempFiles(const MainSettings& settings);

}  // namespace vormand
