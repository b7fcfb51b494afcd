// SPDX-License-Identifier: GPL-3.0-or-later
// The message dialog: buttons, default and Escape per style, answering it by
// keyboard and mouse, layout of long texts, Ctrl+C and the answerer hook.
#include "app/localisation/message_box.h"

#include "core/texts/string_table.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace vormand;

namespace {

// Runs `act` on the modal dialog once it is shown.
void WhenShown(std::function<void(TMessageForm&)> act) {
    // The zero-delay timer fires inside the modal loop that ShowMessageBox starts, so WhenShown
    // must be called before that blocking call. QTRY_VERIFY polls until the active modal widget is
    // a TMessageForm. A failed check only returns from the lambda, and the test then fails on the
    // result.
    QTimer::singleShot(0, [act = std::move(act)] {
        QTRY_VERIFY(qobject_cast<TMessageForm*>(QApplication::activeModalWidget()) != nullptr);
        auto* form = qobject_cast<TMessageForm*>(QApplication::activeModalWidget());
        QVERIFY(QTest::qWaitForWindowActive(form));
        act(*form);
    });
}

// Turns buttons into their names in the given order, so a button list can be compared with a
// QStringList data column.
QStringList Names(const QList<MessageButton>& buttons) {
    QStringList names;
    for (MessageButton b : buttons) names << MessageButtonName(b);
    return names;
}

}  // namespace

class MessageBoxTest : public QObject {
    Q_OBJECT

private slots:
    void init() { Localization::Instance().UseBuiltInTexts(); }
    void stylePicksKindButtonsDefaultAndEscape_data();
    void stylePicksKindButtonsDefaultAndEscape();
    void answeredByKeyboardAndMouse_data();
    void answeredByKeyboardAndMouse();
    void longTextGrowsDownNotAcross();
    void ctrlCCopiesTheDialogAsText();
    void captionsFollowTheLanguage();
    void answererAndTitleRules();
};

// Each row ties a style number to its buttons in table order, its default and Escape buttons, and
// its title. The rows show how the numbers combine. 36 is question plus Yes/No, and 0x124 is the
// same plus 0x100, which moves the default to the second button, No. 0x140 asks for a second
// default on a one-button set, so OK stays the default. An empty Escape column means the set has
// no Escape button.
void MessageBoxTest::stylePicksKindButtonsDefaultAndEscape_data() {
    QTest::addColumn<unsigned>("style");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QString>("defaultButton");
    QTest::addColumn<QString>("escapeButton");
    QTest::addColumn<QString>("kindTitle");
    QTest::newRow("info ok") << 64u << QStringList{"OK"} << "OK" << "OK" << "Информация";
    QTest::newRow("warning ok") << 48u << QStringList{"OK"} << "OK" << "OK" << "Предупреждение";
    QTest::newRow("error ok cancel") << 17u << QStringList{"OK", "Cancel"} << "OK" << "Cancel" << "Ошибка";
    QTest::newRow("question yes no") << 36u << QStringList{"Yes", "No"} << "Yes" << "No" << "Соглашение";
    QTest::newRow("yes no cancel") << 35u << QStringList{"Yes", "No", "Cancel"} << "Yes" << "Cancel"
                                   << "Соглашение";
    QTest::newRow("abort retry ignore") << 18u << QStringList{"Abort", "Retry", "Ignore"} << "Retry" << ""
                                        << "Ошибка";
    // Cancel is listed before Retry, yet Retry is the default. The default is not always the first
    // button.
    QTest::newRow("retry cancel") << 53u << QStringList{"Cancel", "Retry"} << "Retry" << "Cancel"
                                  << "Предупреждение";
    QTest::newRow("yes no, second default") << 0x124u << QStringList{"Yes", "No"} << "No" << "No" << "Соглашение";
    QTest::newRow("ok, second default missing") << 0x140u << QStringList{"OK"} << "OK" << "OK" << "Информация";
    QTest::newRow("yes no cancel, third default") << 0x223u << QStringList{"Yes", "No", "Cancel"} << "Cancel"
                                                  << "Cancel" << "Соглашение";
    // 0x87 is a button set and kind the table does not know. It falls back to a single OK and the
    // application title "Vormand".
    QTest::newRow("unknown buttons, custom kind") << 0x87u << QStringList{"OK"} << "OK" << "OK" << "Vormand";
}

void MessageBoxTest::stylePicksKindButtonsDefaultAndEscape() {
    QFETCH(unsigned, style);
    QFETCH(QStringList, buttons);
    QFETCH(QString, defaultButton);
    QFETCH(QString, escapeButton);
    QFETCH(QString, kindTitle);

    const QList<MessageButton> set = MessageButtonsOfStyle(style);
    QCOMPARE(Names(set), buttons);
    const auto escape = EscapeMessageButton(set);
    QCOMPARE(escape ? MessageButtonName(*escape) : QString(), escapeButton);

    // Built without a title: the kind's own one.
    TMessageForm form(QStringLiteral("Текст"), style, QString());
    QCOMPARE(form.windowTitle(), kindTitle);
    QCOMPARE(form.MessageLabel()->objectName(), QStringLiteral("Message"));
    // Each button must start right of the previous one's right edge, so the buttons neither
    // overlap nor break table order. Each must also lie fully inside the form.
    int previousRight = -1;
    for (MessageButton b : set) {
        QPushButton* button = form.Button(b);
        QVERIFY(button != nullptr);
        QCOMPARE(button->objectName(), MessageButtonName(b));
        QCOMPARE(button->text(), MessageButtonCaption(b));
        QCOMPARE(button->accessibleName(), MessageButtonCaption(b));
        QCOMPARE(button->isDefault(), button->objectName() == defaultButton);
        QVERIFY(button->geometry().left() > previousRight);  // laid out left to right in table order
        previousRight = button->geometry().right();
        QVERIFY(form.rect().contains(button->geometry()));
    }
}

void MessageBoxTest::answeredByKeyboardAndMouse_data() {
    QTest::addColumn<unsigned>("style");
    QTest::addColumn<QString>("action");  // key name, or "click:<button>", or "close"
    QTest::addColumn<int>("result");
    QTest::newRow("question Enter is Yes") << 36u << "Enter" << kIdYes;
    QTest::newRow("question Escape is No") << 36u << "Escape" << kIdNo;
    QTest::newRow("question click No") << 36u << "click:No" << kIdNo;
    // Tab moves focus from the default Yes to No, and Space presses the focused button.
    QTest::newRow("question Tab then Space is No") << 36u << "Tab Space" << kIdNo;
    QTest::newRow("information Escape is OK") << 64u << "Escape" << kIdOk;
    QTest::newRow("ok cancel Escape is Cancel") << 49u << "Escape" << kIdCancel;
    QTest::newRow("yes no cancel Escape is Cancel") << 35u << "Escape" << kIdCancel;
    QTest::newRow("retry cancel Enter is Retry") << 53u << "Enter" << kIdRetry;
    // This set has no Escape button, so Escape leaves the dialog open and the click on Ignore then
    // answers it.
    QTest::newRow("abort retry ignore ignores Escape") << 18u << "Escape click:Ignore" << kIdIgnore;
    QTest::newRow("second default: Enter is No") << 0x124u << "Enter" << kIdNo;
    // Closing without pressing a button makes ShowMessageBox return 0.
    QTest::newRow("closed otherwise") << 36u << "close" << 0;
}

void MessageBoxTest::answeredByKeyboardAndMouse() {
    QFETCH(unsigned, style);
    QFETCH(QString, action);
    QFETCH(int, result);
    WhenShown([action](TMessageForm& form) {
        for (const QString& step : action.split(u' ')) {
            if (step == u"Enter") QTest::keyClick(&form, Qt::Key_Return);
            if (step == u"Escape") QTest::keyClick(&form, Qt::Key_Escape);
            if (step == u"Tab") QTest::keyClick(form.focusWidget(), Qt::Key_Tab);
            if (step == u"Space") QTest::keyClick(form.focusWidget(), Qt::Key_Space);
            if (step.startsWith(u"click:")) {
                // Buttons are found by object name, which equals the button name. mid(6) strips
                // "click:".
                QPushButton* button = form.findChild<QPushButton*>(step.mid(6));
                QVERIFY(button != nullptr);
                QTest::mouseClick(button, Qt::LeftButton);
            }
            if (step == u"close") form.close();
        }
    });
    QCOMPARE(ShowMessageBox(QStringLiteral("Вопрос?"), style, QStringLiteral("Заголовок")), result);
}

// Sixty repetitions of one long word must wrap into more lines rather than widen the dialog. The
// form grows by more than three text lines, while the label stays at most 404 pixels wide.
void MessageBoxTest::longTextGrowsDownNotAcross() {
    const TMessageForm shortForm(QStringLiteral("Коротко"), 64, QString());
    QString words;
    for (int i = 0; i < 60; ++i) words += QStringLiteral("восстановление ");
    const TMessageForm longForm(words, 64, QString());
    QVERIFY(longForm.height() > shortForm.height() + 3 * QFontMetrics(longForm.font()).height());
    // 400 pixels of text plus the icon column and margins.
    const int maxWidth = longForm.width();
    QVERIFY(maxWidth < 400 + 200);
    QVERIFY(longForm.MessageLabel()->width() <= 404);
    QVERIFY(longForm.MessageLabel()->height() > 4 * QFontMetrics(longForm.font()).height());

    // One word longer than a line (a path) wraps as well.
    const TMessageForm pathForm(QStringLiteral("Ошибка записи в папку: /") + QString(300, u'x'), 16, QString());
    QVERIFY(pathForm.MessageLabel()->width() <= 404);
    // The bound is the long form's width with its label swapped for a 404-pixel one. Apart from
    // its label, the path dialog may grow no wider than the long one.
    QVERIFY(pathForm.width() <= maxWidth + 404 - longForm.MessageLabel()->width());
    QVERIFY(pathForm.height() > shortForm.height());
}

// The copied text puts lines of 27 dashes, each ending "\r\n", around the title, the message and
// the button captions. Each caption is followed by three spaces. The same text is returned by
// ClipboardText and placed on the system clipboard.
void MessageBoxTest::ctrlCCopiesTheDialogAsText() {
    TMessageForm form(QStringLiteral("Закрыть программу?"), 36, QStringLiteral("Вормand"));
    QTest::keyClick(&form, Qt::Key_C, Qt::ControlModifier);
    const QString dashes = QString(27, u'-') + QStringLiteral("\r\n");
    const QString expected = dashes + QStringLiteral("Вормand\r\n") + dashes + QStringLiteral("Закрыть программу?\r\n") +
                             dashes + QStringLiteral("Да   Нет   \r\n") + dashes;
    QCOMPARE(form.ClipboardText(), expected);
    QCOMPARE(QGuiApplication::clipboard()->text(), expected);
}

// Loads the English file from the source tree next to the tests. After UseBuiltInTexts the caption
// is Russian again at once, so captions come from the current table.
void MessageBoxTest::captionsFollowTheLanguage() {
    const QString english = QStringLiteral(QT_TESTCASE_SOURCEDIR "/../Lang/English.ini");
    QVERIFY(Localization::Instance().LoadStringsFromFile(english));
    TMessageForm form(QStringLiteral("x"), 35, QString());
    QCOMPARE(form.windowTitle(), QStringLiteral("Confirmation"));
    QCOMPARE(form.Button(MessageButton::Yes)->text(), QStringLiteral("Yes"));
    QCOMPARE(form.Button(MessageButton::Cancel)->text(), QStringLiteral("Cancel"));
    Localization::Instance().UseBuiltInTexts();
    QCOMPARE(MessageButtonCaption(MessageButton::Cancel), QStringLiteral("Отмена"));
}

void MessageBoxTest::answererAndTitleRules() {
    QList<MessageBoxRequest> asked;
    {
        // While this object lives, ShowMessageBox passes each request to the lambda and returns
        // its value instead of showing a dialog. Each request is recorded for the checks that
        // follow.
        ScopedMessageBoxAnswerer answer([&](const MessageBoxRequest& request) {
            asked << request;
            return kIdNo;
        });
        QWidget main;
        main.setWindowTitle(QStringLiteral("Главное окно"));
        SetMainWindowForMessages(&main);
        // No title is given, so the registered main window's title is used, even though main is
        // not shown yet.
        QCOMPARE(ShowMessageBox(QStringLiteral("Продолжить?"), 36), kIdNo);
        QCOMPARE(asked.last().title, QStringLiteral("Главное окно"));
        QCOMPARE(Names(asked.last().buttons), (QStringList{"Yes", "No"}));
        QCOMPARE(asked.last().kind, MessageKind::Confirmation);

        main.show();
        main.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&main));
        QWidget settings;
        settings.setWindowTitle(QStringLiteral("Настройки"));
        settings.show();
        settings.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&settings));
        // With another window active, an untitled message takes that window's title rather than
        // the main window's.
        ShowMessageBox(QStringLiteral("a"), 64);
        QCOMPARE(asked.last().title, QStringLiteral("Настройки"));
        ShowMessageBox(QStringLiteral("a"), 64, QStringLiteral("Свой"));
        QCOMPARE(asked.last().title, QStringLiteral("Свой"));
        // With style 0 the given title is replaced by ApplicationTitle().
        ShowMessageBox(QStringLiteral("a"), 0, QStringLiteral("Свой"));
        QCOMPARE(asked.last().title, ApplicationTitle());  // the custom kind
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }
    // main is destroyed at the end of the block above. Clearing the registration keeps
    // ShowMessageBox from using a pointer to a destroyed widget.
    SetMainWindowForMessages(nullptr);
    // The answerer is gone with its scope: the dialog shows again.
    WhenShown([](TMessageForm& form) { QTest::keyClick(&form, Qt::Key_Escape); });
    QCOMPARE(ShowMessageBox(QStringLiteral("b"), 64), kIdOk);
    // Only the four calls made inside the scope reached the answerer. The dialog shown at the end
    // did not.
    QCOMPARE(asked.size(), 4);
}

QTEST_MAIN(MessageBoxTest)
#include "message_box_test.moc"
