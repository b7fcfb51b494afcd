// SPDX-License-Identifier: GPL-3.0-or-later
// Window localisation over Qt properties: key shapes, what counts as empty,
// components without the property, windows owned by windows, and a language
// change applied to open windows without a restart.
#include "app/controls/button_ex.h"
#include "app/controls/image_button.h"
#include "app/localisation/localize_form.h"

#include "core/texts/string_table.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace vormand;

namespace {

// Writes body as UTF-8 to a file called name inside dir and returns its full path. If the file
// cannot be opened for writing, it returns an empty QString and writes nothing.
QString WriteLanguage(const QTemporaryDir& dir, const QString& name, const QString& body) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write(body.toUtf8());
    return path;
}

// Each key here checks one rule asserted below. "||" turns into a line break, and a value made
// only of spaces counts as empty. MainForm.ButtonNext.Caption2 is an unknown property, and
// items[5] is past the combo's three items. MainForm.LabelInDialog must not reach the dialog's
// label, which reads only the [FormChild] section. CAPTION_CLOSE comes before any section and is
// read through Str.
const char kFile[] = R"([VERSION131]
CAPTION_CLOSE=Close
[MainForm]
MainForm.Caption=  Recovery wizard
MainForm.LabelTitle.Caption=Choose a disk||to scan
MainForm.LabelTitle.Text=never
MainForm.LabelBlank.Caption=   
MainForm.ButtonNext.Caption=NEXT
MainForm.ButtonNext.Caption2=ignored
MainForm.GroupSize.Caption=File size:
MainForm.ButtonFast.Caption=Fast search
MainForm.ButtonFast.CommandLinkHint=A quick look
MainForm.ButtonMinimize.Hint=Minimize
MainForm.ButtonIcon.Hint=Refresh
MainForm.EditName.Text=anonymous
MainForm.EditName.TextHint=Login
MainForm.MemoNotes.lines[0]=First
MainForm.MemoNotes.lines[1]=
MainForm.ComboUnit.items[0]=KB
MainForm.ComboUnit.items[1]=
MainForm.ComboUnit.items[5]=no such item
MainForm.TabsMain.tabs[1]=Second
MainForm.PItem_Exit.Caption=Exit
MainForm.PopupMenuMain.Caption=Menu
MainForm.LabelInDialog.Caption=wrong window
[FormChild]
FormChild.LabelInDialog.Caption=Child label
)";

// The object names match the keys in kFile, and the starting texts are Russian so the tests can
// tell file texts from built-in ones. Every widget is parented to main or one of its children, so
// destroying the Window destroys them all.
struct Window {
    QWidget main;
    QLabel* title;
    QLabel* blank;
    QPushButton* next;
    QGroupBox* group;
    TsButtonEx* fast;
    TImageButton* minimize;
    QPushButton* icon;
    QLineEdit* edit;
    QPlainTextEdit* memo;
    QComboBox* combo;
    QTabWidget* tabs;
    QMenu* menu;
    QAction* exit;
    QDialog* child;
    QLabel* childLabel;

    Window() {
        main.setObjectName("MainForm");
        main.setWindowTitle("Мастер");
        title = Named(new QLabel("Выберите диск", &main), "LabelTitle");
        blank = Named(new QLabel("Пусто", &main), "LabelBlank");
        next = Named(new QPushButton("ДАЛЕЕ", &main), "ButtonNext");
        group = Named(new QGroupBox("Размер файлов:", &main), "GroupSize");
        // Parented to the group box rather than main, yet its key is still MainForm.ButtonFast.
        // Lookup therefore does not include the group's name in the key.
        fast = Named(new TsButtonEx("Быстрый поиск", group), "ButtonFast");  // nested deeper
        fast->SetCommandLinkHint("Экспресс");
        minimize = Named(new TImageButton(&main), "ButtonMinimize");
        minimize->SetHint("Свернуть");
        // Has no text, so its accessible name can only come from the Hint key.
        icon = Named(new QPushButton(&main), "ButtonIcon");
        edit = Named(new QLineEdit("anonymous-ru", &main), "EditName");
        memo = Named(new QPlainTextEdit("один\nдва\nтри", &main), "MemoNotes");
        combo = Named(new QComboBox(&main), "ComboUnit");
        combo->addItems({"Кб", "Мб", "Гб"});
        tabs = Named(new QTabWidget(&main), "TabsMain");
        tabs->addTab(new QWidget, "Первая");
        tabs->addTab(new QWidget, "Вторая");
        menu = Named(new QMenu("Меню", &main), "PopupMenuMain");
        exit = Named(menu->addAction("Выход"), "PItem_Exit");
        // A QDialog owned by main but named separately, so its label takes keys from the FormChild
        // section.
        child = Named(new QDialog(&main), "FormChild");
        childLabel = Named(new QLabel("Метка", child), "LabelInDialog");
    }

    // Sets the object name and hands back the same pointer with its own type, so creating and
    // naming fit in one expression. This works for the QAction returned by addAction as well as
    // for widgets.
    template <typename T>
    static T* Named(T* object, const char* name) {
        object->setObjectName(name);
        return object;
    }
};

}  // namespace

class LocalisationTest : public QObject {
    Q_OBJECT

private slots:
    // Resets the shared Localization instance before and after each test, so a file loaded by one
    // test cannot leak into the next.
    void init() { Localization::Instance().UseBuiltInTexts(); }
    void cleanup() { Localization::Instance().UseBuiltInTexts(); }
    void withoutFileNothingChanges();
    void keysSetProperties();
    void languageChangeReachesOpenWindows();
    void startupLanguage_data();
    void startupLanguage();
};

// Built-in texts are in use here, so LocalizeForm must leave everything as constructed. That
// includes the accessible name which SetHint gave the image button.
void LocalisationTest::withoutFileNothingChanges() {
    Window w;
    LocalizeForm(&w.main);
    QCOMPARE(w.main.windowTitle(), QStringLiteral("Мастер"));
    QCOMPARE(w.title->text(), QStringLiteral("Выберите диск"));
    QCOMPARE(w.minimize->accessibleName(), QStringLiteral("Свернуть"));
    QCOMPARE(w.memo->toPlainText(), QStringLiteral("один\nдва\nтри"));
}

void LocalisationTest::keysSetProperties() {
    QTemporaryDir dir;
    QVERIFY(Localization::Instance().LoadStringsFromFile(WriteLanguage(dir, "Custom.ini", kFile)));
    Window w;
    LocalizeForm(&w.main);
    QCOMPARE(w.main.windowTitle(), QStringLiteral("  Recovery wizard"));  // the caption is used as written
    // The "||" in the value was replaced by "\r\n". The LabelTitle.Text key did not override the
    // Caption value.
    QCOMPARE(w.title->text(), QStringLiteral("Choose a disk\r\nto scan"));
    QCOMPARE(w.blank->text(), QStringLiteral("Пусто"));  // blanks only: empty, ignored
    QCOMPARE(w.next->text(), QStringLiteral("NEXT"));
    QCOMPARE(w.group->title(), QStringLiteral("File size:"));
    QCOMPARE(w.fast->text(), QStringLiteral("Fast search"));
    QCOMPARE(w.fast->CommandLinkHint(), QStringLiteral("A quick look"));
    QCOMPARE(w.minimize->toolTip(), QStringLiteral("Minimize"));
    QCOMPARE(w.minimize->accessibleName(), QStringLiteral("Minimize"));
    QCOMPARE(w.icon->toolTip(), QStringLiteral("Refresh"));
    QCOMPARE(w.icon->accessibleName(), QStringLiteral("Refresh"));  // shows no text of its own
    QCOMPARE(w.next->accessibleName(), QString());                  // its text names it
    QCOMPARE(w.edit->text(), QStringLiteral("anonymous"));
    QCOMPARE(w.edit->placeholderText(), QStringLiteral("Login"));
    // An empty line value empties the line; a missing key keeps it.
    QCOMPARE(w.memo->toPlainText(), QStringLiteral("First\n\nтри"));
    // Items: an empty value keeps the item; items are never added.
    QCOMPARE(w.combo->count(), 3);
    // Only items[0] is replaced. items[1] is empty and keeps "Мб", and items[5] adds nothing.
    QCOMPARE(w.combo->itemText(0), QStringLiteral("KB"));
    QCOMPARE(w.combo->itemText(1), QStringLiteral("Мб"));
    // Tab 0 has no key, so it keeps its text. Tabs are indexed from zero like lines and items.
    QCOMPARE(w.tabs->tabText(0), QStringLiteral("Первая"));
    QCOMPARE(w.tabs->tabText(1), QStringLiteral("Second"));
    QCOMPARE(w.menu->title(), QStringLiteral("Menu"));
    QCOMPARE(w.exit->text(), QStringLiteral("Exit"));
    // A dialog owned by the window is a window of its own.
    QCOMPARE(w.childLabel->text(), QStringLiteral("Метка"));
    // Localizing MainForm did not touch the dialog's label, even though MainForm.LabelInDialog
    // exists. Only localizing the dialog under its own name applies its section.
    LocalizeForm(w.child);
    QCOMPARE(w.childLabel->text(), QStringLiteral("Child label"));
}

// Checks that ChangeLanguage relocalizes an already shown window, including the dialog it owns,
// without another LocalizeForm call.
void LocalisationTest::languageChangeReachesOpenWindows() {
    QTemporaryDir dir;
    const QString path = WriteLanguage(dir, "Custom.ini", kFile);
    Window w;
    w.main.show();
    LocalizeForm(&w.main);

    // Counts the LanguageChange events this label receives, and still passes each event on to
    // QLabel.
    struct Watcher : QLabel {
        int changes = 0;
        void changeEvent(QEvent* event) override {
            if (event->type() == QEvent::LanguageChange) ++changes;
            QLabel::changeEvent(event);
        }
    };
    auto* watcher = new Watcher;
    // Added after localization and nested inside the group, so the event must reach widgets deeper
    // than the window's direct children.
    watcher->setParent(w.group);
    QSignalSpy notified(&LanguageNotifier::Instance(), &LanguageNotifier::LanguageChanged);

    // A file choice with number 999 and the written path. Afterwards the string table, the shown
    // window and its unshown dialog all carry the file's texts. Each widget gets exactly one
    // LanguageChange event, and the notifier emits once.
    QVERIFY(ChangeLanguage({LanguageChoice::Kind::File, 999, path}));
    QCOMPARE(Str(StringId::CAPTION_CLOSE), QStringLiteral("Close"));
    QCOMPARE(w.next->text(), QStringLiteral("NEXT"));
    QCOMPARE(w.memo->toPlainText(), QStringLiteral("First\n\nтри"));
    QCOMPARE(w.childLabel->text(), QStringLiteral("Child label"));
    QCOMPARE(watcher->changes, 1);
    QCOMPARE(notified.count(), 1);

    // Back to the built-in texts: everything the file changed comes back.
    QVERIFY(ChangeLanguage({}));
    QCOMPARE(Str(StringId::CAPTION_CLOSE), QStringLiteral("Закрыть"));
    QCOMPARE(w.main.windowTitle(), QStringLiteral("Мастер"));
    QCOMPARE(w.next->text(), QStringLiteral("ДАЛЕЕ"));
    QCOMPARE(w.fast->CommandLinkHint(), QStringLiteral("Экспресс"));
    QCOMPARE(w.minimize->accessibleName(), QStringLiteral("Свернуть"));
    QCOMPARE(w.icon->toolTip(), QString());
    QCOMPARE(w.edit->placeholderText(), QString());
    QCOMPARE(w.memo->toPlainText(), QStringLiteral("один\nдва\nтри"));
    QCOMPARE(w.combo->itemText(0), QStringLiteral("Кб"));
    QCOMPARE(w.tabs->tabText(1), QStringLiteral("Вторая"));
    QCOMPARE(w.exit->text(), QStringLiteral("Выход"));
    QCOMPARE(w.childLabel->text(), QStringLiteral("Метка"));
    QCOMPARE(watcher->changes, 2);

    // A file that cannot be read leaves the built-in texts and says so.
    QVERIFY(!ChangeLanguage({LanguageChoice::Kind::File, 999, dir.filePath("missing.ini")}));
    QCOMPARE(w.next->text(), QStringLiteral("ДАЛЕЕ"));
}

// Maps a stored setting and the system locale to the expected choice. With an empty setting, a
// Russian locale gives BuiltIn and any other gives Number 0. A non-empty setting wins over the
// locale: "ru" gives BuiltIn even under en_US, and "German" gives Number 2. An unrecognised
// setting gives BuiltIn.
void LocalisationTest::startupLanguage_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("number");
    QTest::newRow("russian locale") << "" << "ru_RU" << int(LanguageChoice::Kind::BuiltIn) << 0;
    QTest::newRow("other locale") << "" << "de_DE" << int(LanguageChoice::Kind::Number) << 0;
    QTest::newRow("setting wins") << "ru" << "en_US" << int(LanguageChoice::Kind::BuiltIn) << 0;
    QTest::newRow("setting by name") << "German" << "ru_RU" << int(LanguageChoice::Kind::Number) << 2;
    QTest::newRow("meaningless setting") << "klingon" << "ru_RU" << int(LanguageChoice::Kind::BuiltIn) << 0;
}

void LocalisationTest::startupLanguage() {
    QFETCH(QString, setting);
    QFETCH(QString, locale);
    QFETCH(int, kind);
    QFETCH(int, number);
    const LanguageChoice choice = StartupLanguage(setting, QLocale(locale));
    // Kind is compared as an int because the data column stores it as one.
    QCOMPARE(int(choice.kind), kind);
    QCOMPARE(choice.number, number);
}

QTEST_MAIN(LocalisationTest)
#include "localisation_test.moc"
