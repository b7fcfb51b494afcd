// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/localisation/localize_form.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextEdit>

#include <functional>
#include <optional>

namespace vormand {

namespace {

// Dynamic properties named with this prefix plus the property name hold the built-in values, for
// example the prefix followed by "text".
constexpr char kDesignPrefix[] = "_vormand_design_";

// indexOfProperty sees only declared properties, not dynamic ones, so the memo properties never
// match here.
bool HasProperty(const QObject* object, const char* name) { return object->metaObject()->indexOfProperty(name) >= 0; }

// Sets a text property from the file, remembering the built-in value the first
// time so that a later language without this key puts it back.
void Apply(QObject* object, const char* property, const std::optional<QString>& value) {
    // A non-empty value first saves the current value under the memo name (only once) and then
    // sets the new value. An absent or empty value puts the memo back if one exists and differs.
    // For example, built-in "OK" replaced by "Ja" is remembered as "OK"; a later language without
    // the key restores "OK". A property no file ever set has no memo and is left alone.
    const QByteArray memo = QByteArray(kDesignPrefix) + property;
    const QVariant design = object->property(memo.constData());
    if (value && !value->isEmpty()) {
        if (!design.isValid()) object->setProperty(memo.constData(), object->property(property));
        object->setProperty(property, *value);
    } else if (design.isValid() && object->property(property) != design) {
        object->setProperty(property, design);
    }
}

// A declared Caption wins. Otherwise buttons, labels and actions use text, group boxes and menus
// use title, and other objects have no caption.
const char* CaptionProperty(const QObject* object) {
    if (HasProperty(object, "Caption")) return "Caption";
    if (qobject_cast<const QAbstractButton*>(object) || qobject_cast<const QLabel*>(object) ||
        qobject_cast<const QAction*>(object))
        return "text";
    if (qobject_cast<const QGroupBox*>(object) || qobject_cast<const QMenu*>(object)) return "title";
    return nullptr;
}

const char* TextProperty(const QObject* object) {
    if (HasProperty(object, "Text")) return "Text";
    if (qobject_cast<const QLineEdit*>(object)) return "text";
    return nullptr;
}

const char* HintProperty(const QObject* object) {
    if (HasProperty(object, "Hint")) return "Hint";
    // Every widget and action gets toolTip as its hint property.
    if (object->isWidgetType() || qobject_cast<const QAction*>(object)) return "toolTip";
    return nullptr;
}

const char* TextHintProperty(const QObject* object) {
    if (HasProperty(object, "TextHint")) return "TextHint";
    if (HasProperty(object, "placeholderText")) return "placeholderText";
    return nullptr;
}

// Lines, items and tabs are only replaced, never added; the built-in list is
// kept beside the control for a later language.
template <typename Get, typename Set>
void ApplyList(QObject* object, const char* memoName, int count, Get get, Set set,
               const std::function<std::optional<QString>(int)>& value, bool emptyReplaces) {
    // isValid tells an existing memo apart from none. The first replacement snapshots every item
    // before any of them changes, and the memo is stored only if none existed. The control's count
    // bounds the keys. With emptyReplaces false, an empty file entry counts as absent. Example: a
    // three-item combo with only items[1] in the file remembers all three and replaces the second;
    // a later language without items[1] restores it.
    const QByteArray memo = QByteArray(kDesignPrefix) + memoName;
    QStringList design = object->property(memo.constData()).toStringList();
    const bool remembered = object->property(memo.constData()).isValid();
    for (int n = 0; n < count; ++n) {
        const std::optional<QString> text = value(n);
        const bool replace = text && (emptyReplaces || !text->isEmpty());
        if (replace) {
            if (!remembered && design.isEmpty())
                for (int i = 0; i < count; ++i) design << get(i);
            set(n, *text);
        } else if (remembered && n < design.size() && get(n) != design.at(n)) {
            set(n, design.at(n));
        }
    }
    if (!remembered && !design.isEmpty()) object->setProperty(memo.constData(), design);
}

// The text a property was built with: the remembered one once a file set it.
QString DesignText(const QObject* object, const char* property) {
    const QVariant memo = object->property((QByteArray(kDesignPrefix) + property).constData());
    return (memo.isValid() ? memo : object->property(property)).toString();
}

// Controls often carry their caption (or its lower-case form) as the name
// screen readers announce; that name must not stay in the built-in language.
bool NameRepeatsCaption(const QObject* component, const char* caption) {
    if (!component->isWidgetType()) return false;
    const QString name = DesignText(component, "accessibleName");
    QString shown = DesignText(component, caption);
    shown.remove(u'&');
    // Ampersands (mnemonic marks) are removed from the caption. Both texts are the built-in ones,
    // so the match still holds after an earlier language changed them.
    return !name.isEmpty() && name.compare(shown, Qt::CaseInsensitive) == 0;
}

// Keys are prefix plus a suffix such as ".Caption" or ".Hint", read from the given section. Each
// property found is applied independently.
void LocalizeComponent(QObject* component, const QString& section, const QString& prefix) {
    const Localization& l10n = Localization::Instance();
    auto text = [&](const QString& suffix) { return l10n.FormText(section, prefix + suffix); };

    if (const char* caption = CaptionProperty(component)) {
        const std::optional<QString> value = text(QStringLiteral(".Caption"));
        // The accessible name receives the same value as the caption, so it changes and restores
        // together with it.
        if (NameRepeatsCaption(component, caption)) Apply(component, "accessibleName", value);
        Apply(component, caption, value);
    }
    if (HasProperty(component, "Caption2")) Apply(component, "Caption2", text(QStringLiteral(".Caption2")));
    if (const char* property = TextProperty(component)) Apply(component, property, text(QStringLiteral(".Text")));
    if (HasProperty(component, "CommandLinkHint"))
        Apply(component, "CommandLinkHint", text(QStringLiteral(".CommandLinkHint")));
    if (const char* hint = HintProperty(component)) {
        const std::optional<QString> value = text(QStringLiteral(".Hint"));
        // A control that shows no text is known to screen readers by its hint.
        // Its name is remembered before the hint is set, since a control may
        // derive one from the other.
        if (component->isWidgetType()) {
            const char* visible = CaptionProperty(component);
            if (visible == nullptr || component->property(visible).toString().isEmpty())
                Apply(component, "accessibleName", value);
        }
        Apply(component, hint, value);
    }
    if (const char* textHint = TextHintProperty(component)) Apply(component, textHint, text(QStringLiteral(".TextHint")));

    // Builds a per-index lookup; for example, ".items[%1]" with n = 2 reads ".items[2]". shape is
    // copied because the outer call's parameter is gone when the lookup runs.
    auto indexed = [&](const QString& shape) {
        return [&, shape](int n) { return text(shape.arg(n)); };
    };
    // Each line of the text is replaceable, including with an empty line. The edit is rewritten
    // only when the joined lines differ, so unchanged text is not reset.
    if (auto* edit = qobject_cast<QPlainTextEdit*>(component)) {
        QStringList lines = edit->toPlainText().split(u'\n');
        ApplyList(
            component, "lines", static_cast<int>(lines.size()), [&](int n) { return lines.at(n); },
            [&](int n, const QString& line) { lines[n] = line; }, indexed(QStringLiteral(".lines[%1]")), true);
        if (lines.join(u'\n') != edit->toPlainText()) edit->setPlainText(lines.join(u'\n'));
    } else if (auto* rich = qobject_cast<QTextEdit*>(component)) {
        QStringList lines = rich->toPlainText().split(u'\n');
        ApplyList(
            component, "lines", static_cast<int>(lines.size()), [&](int n) { return lines.at(n); },
            [&](int n, const QString& line) { lines[n] = line; }, indexed(QStringLiteral(".lines[%1]")), true);
        if (lines.join(u'\n') != rich->toPlainText()) rich->setPlainText(lines.join(u'\n'));
    } else if (auto* combo = qobject_cast<QComboBox*>(component)) {
        ApplyList(
            component, "items", combo->count(), [&](int n) { return combo->itemText(n); },
            [&](int n, const QString& item) { combo->setItemText(n, item); }, indexed(QStringLiteral(".items[%1]")),
            false);
    } else if (auto* list = qobject_cast<QListWidget*>(component)) {
        ApplyList(
            component, "items", list->count(), [&](int n) { return list->item(n)->text(); },
            [&](int n, const QString& item) { list->item(n)->setText(item); }, indexed(QStringLiteral(".items[%1]")),
            false);
    } else if (auto* tabs = qobject_cast<QTabWidget*>(component)) {
        ApplyList(
            component, "tabs", tabs->count(), [&](int n) { return tabs->tabText(n); },
            [&](int n, const QString& tab) { tabs->setTabText(n, tab); }, indexed(QStringLiteral(".tabs[%1]")), false);
    }
}

// Components of a window in ownership order, without other windows it owns
// (those localise themselves); popup menus belong to their owner.
void CollectComponents(QObject* parent, QList<QObject*>& out) {
    // Walks depth-first, each parent before its children. Separate windows are skipped with
    // everything beneath them, except menus. Unnamed objects and names starting with "qt_" are not
    // collected, but their children still are.
    for (QObject* child : parent->children()) {
        if (auto* widget = qobject_cast<QWidget*>(child); widget && widget->isWindow() && !qobject_cast<QMenu*>(widget))
            continue;
        if (!child->objectName().isEmpty() && !child->objectName().startsWith(QStringLiteral("qt_"))) out << child;
        CollectComponents(child, out);
    }
}

}  // namespace

// A null or unnamed window is left untouched. The section defaults to the window's name, and
// component keys take the form window name, dot, object name.
void LocalizeForm(QWidget* window, const QString& section) {
    if (window == nullptr) return;
    const QString name = window->objectName();
    if (name.isEmpty()) return;
    const QString shownSection = section.isEmpty() ? name : section;
    const Localization& l10n = Localization::Instance();

    // The window's caption is used as written.
    std::optional<QString> caption = l10n.RawValue(shownSection, name + QStringLiteral(".Caption"));
    Apply(window, "windowTitle", caption);

    QList<QObject*> components;
    CollectComponents(window, components);
    for (QObject* component : components)
        LocalizeComponent(component, shownSection, name + u'.' + component->objectName());
}

// All non-menu windows get their file texts first; menus are reached through their owners. Only
// then does each window, menus included, receive LanguageChange, so runtime texts set in those
// handlers override file texts. The notifier fires last.
void RelocalizeAllWindows() {
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (qobject_cast<QMenu*>(window) != nullptr) continue;
        LocalizeForm(window);
    }
    for (QWidget* window : windows) {
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(window, &change);
    }
    emit LanguageNotifier::Instance().LanguageChanged();
}

// The static pointer keeps exactly one installed translator, which is removed and deleted before
// the next load. If loading the qtbase file for the locale from Qt's translations folder fails,
// none stays installed and the result is false.
bool InstallQtTranslations() {
    // One translator for Qt's own texts, replaced with each language.
    static QTranslator* installed = nullptr;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
    }
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QtTranslationsLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return true;
}

// The result reports only ApplyLanguage; a missing Qt translation file does not change it. Windows
// are relocalised after both steps.
bool ChangeLanguage(const LanguageChoice& choice) {
    const bool applied = ApplyLanguage(choice);
    InstallQtTranslations();
    RelocalizeAllWindows();
    return applied;
}

// A setting that doesn't parse as a language choice falls back to the language for the locale.
LanguageChoice StartupLanguage(const QString& setting, const QLocale& locale) {
    if (const std::optional<LanguageChoice> chosen = ParseLanguageChoice(setting)) return *chosen;
    return LanguageForLocale(locale);
}

// A function-local static: one notifier for the whole program, created on first use.
LanguageNotifier& LanguageNotifier::Instance() {
    static LanguageNotifier notifier;
    return notifier;
}

}  // namespace vormand
