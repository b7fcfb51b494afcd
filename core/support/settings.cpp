// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/support/settings.h"

#include "core/support/app_data.h"

#include <algorithm>

namespace vormand {

namespace {

// Maps the main-window options and each window's placement to keys in a QSettings store and back.
// OpenSettings supplies the store. The Load functions treat a store with a read error as empty and
// return defaults, and each stored number goes through ReadInt and then a clamp, so missing,
// non-numeric or out-of-range values cannot reach the enums. Window placement first picks a screen
// by its overlap with the stored rectangle, then fits the rectangle onto that screen.
int ReadInt(QSettings& store, const QString& key, int fallback) {
    const QVariant value = store.value(key);
    if (!value.isValid()) return fallback;
    bool ok = false;
    const int number = value.toInt(&ok);
    return ok ? number : fallback;
}

// Accepts true, false, 1 and 0 in any case and with surrounding spaces; other text, such as "yes"
// or "2", gives the fallback.
bool ReadBool(QSettings& store, const QString& key, bool fallback) {
    const QVariant value = store.value(key);
    if (!value.isValid()) return fallback;
    const QString text = value.toString().trimmed().toLower();
    if (text == u"true" || text == u"1") return true;
    if (text == u"false" || text == u"0") return false;
    return fallback;
}

}  // namespace

std::unique_ptr<QSettings> OpenSettings(const QString& fileOverride) {
    // A given path is read as an INI file; otherwise the platform's native per-user store under
    // the organisation and application names below is used.
    if (!fileOverride.isEmpty()) return std::make_unique<QSettings>(fileOverride, QSettings::IniFormat);
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("Zorv Software"), QStringLiteral("Vormand"));
}

MainSettings LoadMainSettings(QSettings& store) {
    MainSettings settings;
    if (store.status() != QSettings::NoError) return settings;
    // True only until the first save, because SaveMainSettings always writes this key as false.
    settings.isFirstExecute = !store.contains(QStringLiteral("IsFirstExecute"));
    settings.filesAppFolder = store.value(QStringLiteral("FilesAppFolder")).toString().trimmed();
    settings.checkAll = ReadBool(store, QStringLiteral("FilesCheckAllFiles"), true);
    settings.contentNames = ReadBool(store, QStringLiteral("FilesContentNames"), true);
    settings.fullScan = ReadBool(store, QStringLiteral("FilesFullScan"), true);
    settings.showHintPanel = ReadBool(store, QStringLiteral("FilesShowHintPanel"), true);
    // The clamps keep stored values inside the enums: a FilesView of 7 loads as 3 and a 0 loads as
    // 1, and FilesSort can never load as 4.
    settings.view = static_cast<ResultsView>(std::clamp(ReadInt(store, QStringLiteral("FilesView"), 1), 1, 3));
    settings.sort = static_cast<SortOrder>(std::clamp(ReadInt(store, QStringLiteral("FilesSort"), 1), 1, 3));
    settings.sortDirection = std::clamp(ReadInt(store, QStringLiteral("FilesSortDirection"), 0), 0, 1);
    settings.language = store.value(QStringLiteral("Language")).toString().trimmed();
    return settings;
}

void SaveMainSettings(QSettings& store, const MainSettings& settings) {
    store.setValue(QStringLiteral("FilesAppFolder"), settings.filesAppFolder);
    store.setValue(QStringLiteral("IsFirstExecute"), false);
    store.setValue(QStringLiteral("FilesCheckAllFiles"), settings.checkAll);
    store.setValue(QStringLiteral("FilesContentNames"), settings.contentNames);
    store.setValue(QStringLiteral("FilesFullScan"), settings.fullScan);
    store.setValue(QStringLiteral("FilesShowHintPanel"), settings.showHintPanel);
    store.setValue(QStringLiteral("FilesView"), static_cast<int>(settings.view));
    // The preview order is not kept: it comes back as by size.
    store.setValue(QStringLiteral("FilesSort"),
                   settings.sort == SortOrder::ByName ? 1 : settings.sort == SortOrder::ByFormat ? 2 : 3);
    store.setValue(QStringLiteral("FilesSortDirection"), settings.sortDirection);
    // An empty language is not written, so it never erases a choice stored earlier.
    if (!settings.language.isEmpty()) store.setValue(QStringLiteral("Language"), settings.language);
    store.sync();
}

FormPlacement LoadFormPlacement(QSettings& store, const QString& formName, WindowState defaultState,
                                const QRect& screen) {
    FormPlacement placement;
    placement.state = defaultState;
    if (store.status() != QSettings::NoError) return placement;
    const QString stateKey = formName + QStringLiteral("_WS");
    // A stored 0 means normal, and any other number, not only 2, means maximised.
    if (store.contains(stateKey))
        placement.state = ReadInt(store, stateKey, 0) == 0 ? WindowState::Normal : WindowState::Maximized;
    if (placement.state != WindowState::Normal) return placement;
    const QString keys[] = {formName + QStringLiteral("_L"), formName + QStringLiteral("_T"),
                            formName + QStringLiteral("_W"), formName + QStringLiteral("_H")};
    // If any coordinate is missing, the state stays normal and geometry stays empty.
    for (const QString& key : keys)
        if (!store.contains(key)) return placement;
    QRect rect(ReadInt(store, keys[0], 0), ReadInt(store, keys[1], 0), ReadInt(store, keys[2], 0),
               ReadInt(store, keys[3], 0));
    // This check also keeps the clamps below valid: once the rectangle is no wider or taller than
    // the screen, each clamp's lower bound is at or below its upper bound.
    if (screen.width() < rect.width() || screen.height() < rect.height()) {
        placement.state = WindowState::Maximized;
        return placement;
    }
    // Example: on a 1920x1080 screen at 0,0, a rectangle at left 1800 with width 400 gives
    // clamp(1800, 0, 1520), so the window moves to left 1520 and ends at the screen's right edge.
    rect.moveLeft(std::clamp(rect.left(), screen.left(), screen.left() + screen.width() - rect.width()));
    rect.moveTop(std::clamp(rect.top(), screen.top(), screen.top() + screen.height() - rect.height()));
    placement.geometry = rect;
    return placement;
}

void SaveFormPlacement(QSettings& store, const QString& formName, const FormPlacement& placement) {
    store.setValue(formName + QStringLiteral("_WS"), placement.state == WindowState::Normal ? 0 : 2);
    // A maximised window, or one without geometry, writes only its state, and its old coordinate
    // keys stay as they were.
    if (placement.state == WindowState::Normal && placement.geometry) {
        store.setValue(formName + QStringLiteral("_L"), placement.geometry->left());
        store.setValue(formName + QStringLiteral("_T"), placement.geometry->top());
        store.setValue(formName + QStringLiteral("_W"), placement.geometry->width());
        store.setValue(formName + QStringLiteral("_H"), placement.geometry->height());
    }
    store.sync();
}

QString PathForTempFiles(const MainSettings& settings) {
    const QString root = settings.filesAppFolder.trimmed();
    if (!root.isEmpty()) return root;
    try {
        return DefaultTempRoot();
    } catch (const AppDataError&) {
        return {};
    }
}

QRect ScreenForWindow(const QRect& stored, const QList<QRect>& screens, int primary) {
    // With no screens known, a 1920x1080 area at the origin is assumed.
    if (screens.isEmpty()) return QRect(0, 0, 1920, 1080);
    qint64 best = 0;
    int chosen = std::clamp(primary, 0, static_cast<int>(screens.size()) - 1);
    for (int i = 0; i < screens.size(); ++i) {
        const QRect common = screens[i].intersected(stored);
        const qint64 area = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
        // The comparison is strictly greater, so a tie keeps the earlier screen, and no overlap at
        // all, as with an empty stored rectangle, keeps the primary one. Example: a 400x300 window
        // at 1800,0 over two 1920-wide screens at x 0 and x 1920 overlaps them by 120x300 and
        // 280x300, so the second screen wins.
        if (area > best) {
            best = area;
            chosen = i;
        }
    }
    return screens[chosen];
}

FormPlacement LoadFormPlacement(QSettings& store, const QString& formName, WindowState defaultState,
                                const QList<QRect>& screens, int primary) {
    QRect stored;
    const QString keys[] = {formName + QStringLiteral("_L"), formName + QStringLiteral("_T"),
                            formName + QStringLiteral("_W"), formName + QStringLiteral("_H")};
    // This rectangle only chooses the screen; the other overload reads the keys again with its own
    // checks. Without all four keys it stays empty and the primary screen is used.
    if (std::all_of(std::begin(keys), std::end(keys), [&](const QString& k) { return store.contains(k); }))
        stored = QRect(store.value(keys[0]).toInt(), store.value(keys[1]).toInt(), store.value(keys[2]).toInt(),
                       store.value(keys[3]).toInt());
    return LoadFormPlacement(store, formName, defaultState, ScreenForWindow(stored, screens, primary));
}

}  // namespace vormand
