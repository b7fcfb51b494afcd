// SPDX-License-Identifier: GPL-3.0-or-later
// The wizard's own controls: picture choice and painting of the header
// buttons, the picture panel's three layouts, the command link's layout and
// the spin edit's value rules.
#include "app/controls/button_ex.h"
#include "app/controls/image_button.h"
#include "app/controls/image_panel.h"
#include "app/controls/int_spin_edit.h"
#include "app/controls/skin.h"

#include <QAccessible>
#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

using namespace vormand;

namespace {

// A pixmap filled with one colour, 10 x 10 unless given. Distinct colours let a single grabbed
// pixel tell which picture the widget painted.
QPixmap Filled(QColor color, int w = 10, int h = 10) {
    QPixmap pixmap(w, h);
    pixmap.fill(color);
    return pixmap;
}

// Renders the widget through grab(), so the widget need not be shown on screen.
QColor PixelAt(QWidget& widget, QPoint at) { return widget.grab().toImage().pixelColor(at); }

// Sends a synthetic enter event at (5, 5), setting hover state without moving the real cursor.
void Enter(QWidget& widget) {
    QEnterEvent event(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&widget, &event);
}

// The counterpart of Enter: clears the hover state with a plain Leave event.
void Leave(QWidget& widget) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(&widget, &event);
}

}  // namespace

class ControlsTest : public QObject {
    Q_OBJECT

private slots:
    void imageButtonPicturePerState_data();
    void imageButtonPicturePerState();
    void imageButtonPressDragAndRelease();
    void imageButtonPaintsCentredPictureAndShiftedRightIcon();
    void imageButtonKeyboardAndAccessibleName();
    void imagePanelLayouts_data();
    void imagePanelLayouts();
    void imagePanelPaintsPieces();
    void commandLinkLayout();
    void commandLinkMirrorsForRightGlyphAndKeepsSpaceForMissingGlyph();
    void buttonExKeyboardAndAccessibility();
    void spinReadText_data();
    void spinReadText();
    void spinValueRules();
    void spinSuffix();
    void spinStepsAndWheel();
    void skinSectionsAndPictures();
};

// Each row sets the latched flag, enabled state, whether disabled pictures exist, hover and mouse
// press, plus the colour expected at the button's centre.
void ControlsTest::imageButtonPicturePerState_data() {
    QTest::addColumn<bool>("latched");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("withDisabledPicture");
    QTest::addColumn<bool>("hover");
    QTest::addColumn<bool>("pressed");
    QTest::addColumn<QColor>("expected");
    // Released set: red normal, green pressed, blue over, grey disabled; latched set: dark variants.
    QTest::newRow("normal") << false << true << true << false << false << QColor(Qt::red);
    QTest::newRow("over") << false << true << true << true << false << QColor(Qt::blue);
    // With both hover and press the pressed picture wins.
    QTest::newRow("pressed wins over hover") << false << true << true << true << true << QColor(Qt::green);
    QTest::newRow("disabled") << false << false << true << true << false << QColor(Qt::gray);
    // Without a disabled picture a disabled button falls back to its normal picture, even while
    // hovered.
    QTest::newRow("disabled without picture shows normal") << false << false << false << true << false
                                                          << QColor(Qt::red);
    QTest::newRow("latched normal") << true << true << true << false << false << QColor(Qt::darkRed);
    QTest::newRow("latched over") << true << true << true << true << false << QColor(Qt::darkBlue);
    // In the latched set the pressed picture appears even without hover.
    QTest::newRow("latched pressed") << true << true << true << false << true << QColor(Qt::darkGreen);
    QTest::newRow("latched disabled") << true << false << true << false << false << QColor(Qt::darkGray);
}

void ControlsTest::imageButtonPicturePerState() {
    QFETCH(bool, latched);
    QFETCH(bool, enabled);
    QFETCH(bool, withDisabledPicture);
    QFETCH(bool, hover);
    QFETCH(bool, pressed);
    QFETCH(QColor, expected);

    TImageButton button;
    button.resize(32, 32);
    button.SetNormalImage(Filled(Qt::red));
    button.SetDownImage(Filled(Qt::green));
    button.SetMoveImage(Filled(Qt::blue));
    button.SetNormalImage2(Filled(Qt::darkRed));
    button.SetDownImage2(Filled(Qt::darkGreen));
    button.SetMoveImage2(Filled(Qt::darkBlue));
    if (withDisabledPicture) {
        button.SetDisabledImage(Filled(Qt::gray));
        button.SetDisabledImage2(Filled(Qt::darkGray));
    }
    // SetDown latches the button, and the pictures set with the "2" setters are used instead.
    button.SetDown(latched);
    if (hover) Enter(button);
    if (pressed) QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(16, 16));
    // Enabling or disabling comes last, after hover and press, so the disabled rows show that the
    // disabled picture overrides both.
    button.setEnabled(enabled);
    QCOMPARE(PixelAt(button, QPoint(16, 16)), expected);
}

void ControlsTest::imageButtonPressDragAndRelease() {
    TImageButton button;
    button.resize(32, 32);
    button.SetNormalImage(Filled(Qt::red));
    button.SetDownImage(Filled(Qt::green));
    button.SetMoveImage(Filled(Qt::blue));
    QSignalSpy clicks(&button, &QAbstractButton::clicked);

    // The far edges still count as inside.
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(32, 32));
    QVERIFY(button.Downing());
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(32, 32));
    QCOMPARE(clicks.count(), 1);

    // A right button press is no press.
    QTest::mousePress(&button, Qt::RightButton, {}, QPoint(16, 16));
    QVERIFY(!button.Downing());
    QTest::mouseRelease(&button, Qt::RightButton, {}, QPoint(16, 16));

    Enter(button);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(16, 16));
    QCOMPARE(PixelAt(button, QPoint(16, 16)), QColor(Qt::green));
    // Dragging out with the left button still held drops the pressed state. The button was entered
    // earlier, so it shows the hover picture, blue.
    QMouseEvent outside(QEvent::MouseMove, QPointF(40, 16), button.mapToGlobal(QPointF(40, 16)), Qt::NoButton,
                        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&button, &outside);
    QVERIFY(!button.Downing());
    QCOMPARE(PixelAt(button, QPoint(16, 16)), QColor(Qt::blue));
    // Moving back inside while still holding the button restores the pressed state.
    QMouseEvent back(QEvent::MouseMove, QPointF(10, 10), button.mapToGlobal(QPointF(10, 10)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&button, &back);
    QVERIFY(button.Downing());
    QApplication::sendEvent(&button, &outside);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(40, 16));
    // The release happens outside, so the earlier click at the far edge stays the only one.
    QCOMPARE(clicks.count(), 1);  // released outside: no click
    // After leaving, the button shows its normal picture again.
    Leave(button);
    QCOMPARE(PixelAt(button, QPoint(16, 16)), QColor(Qt::red));
}

void ControlsTest::imageButtonPaintsCentredPictureAndShiftedRightIcon() {
    TImageButton button;
    // Odd sizes make the integer division in the centring visible.
    button.resize(41, 31);
    button.setFocusPolicy(Qt::NoFocus);
    button.SetNormalImage(Filled(Qt::red, 11, 7));
    // The latched set gets the same red picture, so after SetDown only the right icon's position
    // is checked.
    button.SetNormalImage2(Filled(Qt::red, 11, 7));
    button.SetIconRigth(Filled(Qt::blue, 4, 4));
    // A negative x offset moves the right icon 6 pixels in from the right edge.
    button.SetOffsetIconRigth(-6, 0);
    // Picture at ((41 - 11) / 2, (31 - 7) / 2) = (15, 12).
    QImage image = button.grab().toImage();
    QCOMPARE(image.pixelColor(15, 12), QColor(Qt::red));
    // The pixels just left of and above (15, 12) are not red, which pins the picture's exact
    // corner.
    QVERIFY(image.pixelColor(14, 12) != QColor(Qt::red));
    QVERIFY(image.pixelColor(15, 11) != QColor(Qt::red));
    // Right picture at (41 - 4 - 6, (31 - 4) / 2) = (31, 13).
    QCOMPARE(image.pixelColor(31, 13), QColor(Qt::blue));
    QVERIFY(image.pixelColor(30, 13) != QColor(Qt::blue));

    button.SetDown(true);  // latched: one pixel right and down
    image = button.grab().toImage();
    QVERIFY(image.pixelColor(31, 13) != QColor(Qt::blue));
    QCOMPARE(image.pixelColor(32, 14), QColor(Qt::blue));

    // While pressed, the right icon moves a further 2 pixels each way: (31 + 1 + 2, 13 + 1 + 2) =
    // (34, 16).
    button.SetOffsetTextWithDown(true);  // and two more while pressed
    // The press at (5, 5) lands inside the button but away from both pictures.
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
    image = button.grab().toImage();
    QCOMPARE(image.pixelColor(34, 16), QColor(Qt::blue));
    QVERIFY(image.pixelColor(33, 15) != QColor(Qt::blue));
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(5, 5));
}

void ControlsTest::imageButtonKeyboardAndAccessibleName() {
    TImageButton button;
    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    // The hint serves as accessible name until text is set, and then the text replaces it.
    button.SetHint(QStringLiteral("Свернуть"));
    QCOMPARE(button.accessibleName(), QStringLiteral("Свернуть"));
    button.SetText(QStringLiteral("Меню"));
    QCOMPARE(button.accessibleName(), QStringLiteral("Меню"));
    // Strong focus lets the button take keyboard focus, so Space and Return can each emit one
    // click.
    QCOMPARE(button.focusPolicy(), Qt::StrongFocus);
    QTest::keyClick(&button, Qt::Key_Space);
    QTest::keyClick(&button, Qt::Key_Return);
    // QTRY_COMPARE keeps processing events until the count is reached, in case a key click emits
    // later.
    QTRY_COMPARE(clicks.count(), 2);
}

void ControlsTest::imagePanelLayouts_data() {
    QTest::addColumn<bool>("stretch");
    QTest::addColumn<bool>("notStretchCenter");
    QTest::addColumn<QRect>("left");
    QTest::addColumn<QRect>("centre");
    QTest::addColumn<QRect>("right");
    // Panel 200 x 40; left 10 x 20, centre 30 x 10, right 20 x 30.
    QTest::newRow("plain") << false << false << QRect(0, 10, 10, 20) << QRect(10, 15, 170, 10)
                           << QRect(180, 5, 20, 30);
    // With stretch, the widths stay the same and every piece takes the full height of 40.
    QTest::newRow("stretch") << true << false << QRect(0, 0, 10, 40) << QRect(10, 0, 170, 40)
                             << QRect(180, 0, 20, 40);
    // a = (200 - 30) / 2 = 85
    for (bool stretch : {false, true})
        QTest::addRow("centre not stretched, stretch %d", int(stretch))
            << stretch << true << QRect(0, 0, 85, 20) << QRect(85, 0, 30, 10) << QRect(115, 0, 85, 30);
}

void ControlsTest::imagePanelLayouts() {
    QFETCH(bool, stretch);
    QFETCH(bool, notStretchCenter);
    QFETCH(QRect, left);
    QFETCH(QRect, centre);
    QFETCH(QRect, right);
    TImagePanel panel;
    panel.resize(200, 40);
    panel.SetBackgroundL(Filled(Qt::red, 10, 20));
    panel.SetBackgroundC(Filled(Qt::green, 30, 10));
    panel.SetBackgroundR(Filled(Qt::blue, 20, 30));
    panel.SetStretch(stretch);
    panel.SetNotStretchCenter(notStretchCenter);
    // Layout() returns the pieces in the order left, centre, right, each with its target rectangle
    // in panel coordinates.
    const auto pieces = panel.Layout();
    QCOMPARE(pieces[0].target, left);
    QCOMPARE(pieces[1].target, centre);
    QCOMPARE(pieces[2].target, right);
}

void ControlsTest::imagePanelPaintsPieces() {
    TImagePanel panel;
    panel.resize(200, 40);
    panel.SetBackgroundL(Filled(Qt::red, 10, 20));
    panel.SetBackgroundC(Filled(Qt::green, 30, 10));
    panel.SetBackgroundR(Filled(Qt::blue, 20, 30));
    // Defaults give the plain layout. (100, 5) lies above the centre strip at y 15 to 24, so it
    // must not be green.
    const QImage image = panel.grab().toImage();
    QCOMPARE(image.pixelColor(5, 20), QColor(Qt::red));
    QCOMPARE(image.pixelColor(100, 20), QColor(Qt::green));
    QVERIFY(image.pixelColor(100, 5) != QColor(Qt::green));
    QCOMPARE(image.pixelColor(190, 20), QColor(Qt::blue));
}

void ControlsTest::commandLinkLayout() {
    TsButtonEx button(QStringLiteral("Быстрый поиск"));
    button.SetStyle(TsButtonEx::kCommandLink);
    button.SetCommandLinkHint(QStringLiteral("Экспресс-сканирование диска. Возможно, будут обнаружены не все файлы."));
    button.SetImages({Filled(Qt::red, 48, 48)});
    button.SetImageIndex(0);
    button.SetContentMargin(10);
    button.SetImageMargins(QMargins(4, 2, 6, 2));
    button.resize(360, 160);

    // The caption is drawn bold and two points above the button's own font.
    const QFont caption = button.CaptionFont();
    QVERIFY(caption.bold());
    QCOMPARE(caption.pointSizeF(), button.font().pointSizeF() + 2);

    TsButtonEx::CommandLinkLayout layout = button.LayoutCommandLink();
    // x is the content margin 10 plus the image's left margin 4. The glyph box is 48 + 2 + 2 = 52
    // high and is centred, (160 - 52) / 2 = 54, plus the top margin 2.
    QCOMPARE(layout.glyph, QRect(14, (160 - 52) / 2 + 2, 48, 48));
    // Text column: margin + glyph box (4 + 48 + 6) + 6 .. width - margin.
    QCOMPARE(layout.caption.left(), 10 + 58 + 6);
    QCOMPARE(layout.caption.right() + 1, 360 - 10);
    // The note starts 6 pixels below the caption and shares its left edge.
    QCOMPARE(layout.note.top(), layout.caption.bottom() + 1 + 6);
    QCOMPARE(layout.note.left(), layout.caption.left());
    QVERIFY(layout.note.height() > QFontMetrics(button.font()).height());  // the note wraps
    // The text block is centred vertically.
    QVERIFY(qAbs(layout.caption.top() - (160 - (layout.note.bottom() + 1))) <= 1);

    // With the glyph on top the text takes the full width between the margins and starts at least
    // 6 pixels below the 52-pixel glyph box.
    button.SetImageAlignment(TsButtonEx::AlignTop);
    layout = button.LayoutCommandLink();
    QCOMPARE(layout.glyph.top(), 10 + 2);
    QCOMPARE(layout.caption.left(), 10);
    QCOMPARE(layout.caption.width(), 360 - 20);
    QVERIFY(layout.caption.top() >= 10 + 52 + 6);

    button.SetImageAlignment(TsButtonEx::AlignBottom);
    layout = button.LayoutCommandLink();
    // With the glyph at the bottom its box ends at the bottom margin and the text lies wholly
    // above it.
    QCOMPARE(layout.glyph.bottom() + 1, 160 - 10 - 2);
    QVERIFY(layout.note.bottom() < layout.glyph.top());
}

void ControlsTest::commandLinkMirrorsForRightGlyphAndKeepsSpaceForMissingGlyph() {
    TsButtonEx button(QStringLiteral("Расширенный поиск"));
    button.SetStyle(TsButtonEx::kCommandLink);
    button.SetContentMargin(8);
    button.resize(300, 100);
    // No image list: a 32 x 32 place.
    TsButtonEx::CommandLinkLayout layout = button.LayoutCommandLink();
    QCOMPARE(layout.glyph.size(), QSize(32, 32));
    QCOMPARE(layout.caption.left(), 8 + 32 + 6);

    // A right-hand glyph mirrors the layout: the glyph ends at the right margin and the text
    // starts at the left margin and ends before the glyph.
    button.SetImageAlignment(TsButtonEx::AlignRight);
    layout = button.LayoutCommandLink();
    QCOMPARE(layout.glyph.right() + 1, 300 - 8);
    QCOMPARE(layout.caption.left(), 8);
    QVERIFY(layout.caption.right() < layout.glyph.left());
    // The size hint is at least tall enough for the glyph place plus both 8-pixel margins.
    QVERIFY(button.sizeHint().height() >= 32 + 16);
}

void ControlsTest::buttonExKeyboardAndAccessibility() {
    // The default style is used here; the command link hint still becomes the accessible
    // description.
    TsButtonEx button(QStringLiteral("ДАЛЕЕ"));
    button.SetCommandLinkHint(QStringLiteral("Дальше"));
    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    QTest::keyClick(&button, Qt::Key_Space);
    // Key_Enter, as on the keypad, clicks just as Space does.
    QTest::keyClick(&button, Qt::Key_Enter);
    QTRY_COMPARE(clicks.count(), 2);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&button);
    QVERIFY(accessible != nullptr);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("ДАЛЕЕ"));
    QCOMPARE(accessible->text(QAccessible::Description), QStringLiteral("Дальше"));
}

// ReadText turns text into Number, Fallback or Failed. Digits are read up to the first other
// character. Points, commas and colons are skipped, joining the digits around them. Text that does
// not begin with a sign or digit falls back. A minus after a digit, a lone point and a value
// beyond int range fail.
void ControlsTest::spinReadText_data() {
    using R = TsIntSpinEdit::Reading;
    QTest::addColumn<QString>("text");
    // The kind is kept as int so the data column uses a built-in type.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("number");
    QTest::newRow("plain") << "42" << int(R::Number) << 42;
    QTest::newRow("empty") << "" << int(R::Fallback) << 0;
    QTest::newRow("digits then letters") << "12abc" << int(R::Number) << 12;
    QTest::newRow("letters only") << "abc" << int(R::Fallback) << 0;
    QTest::newRow("letters before digits") << "x12" << int(R::Fallback) << 0;
    QTest::newRow("point dropped") << "1.5" << int(R::Number) << 15;
    QTest::newRow("comma dropped") << "1,5" << int(R::Number) << 15;
    QTest::newRow("colon dropped") << "1:30" << int(R::Number) << 130;
    QTest::newRow("suffix") << "12 Кб" << int(R::Number) << 12;
    QTest::newRow("signs") << "+7" << int(R::Number) << 7;
    QTest::newRow("negative") << "-3" << int(R::Number) << -3;
    QTest::newRow("minus inside") << "1-2" << int(R::Failed) << 0;
    QTest::newRow("lone point") << "." << int(R::Failed) << 0;
    QTest::newRow("too large") << "99999999999" << int(R::Failed) << 0;
    QTest::newRow("leading blank") << " 5" << int(R::Fallback) << 0;
    // Only ASCII digits count, so a non-ASCII digit ends the number after "1".
    QTest::newRow("non-ASCII digits stop") << "1٢3" << int(R::Number) << 1;
}

void ControlsTest::spinReadText() {
    QFETCH(QString, text);
    QFETCH(int, kind);
    QFETCH(int, number);
    // The character passed is the decimal separator ReadText is given.
    const TsIntSpinEdit::Reading reading = TsIntSpinEdit::ReadText(text, u'.');
    QCOMPARE(int(reading.kind), kind);
    // The number is only meaningful, and only compared, when the reading is a Number.
    if (reading.kind == TsIntSpinEdit::Reading::Number) QCOMPARE(reading.number, number);
}

void ControlsTest::spinValueRules() {
    TsIntSpinEdit spin;
    // 0 .. 0 is no range at all.
    spin.SetValue(-123456);
    QCOMPARE(spin.Value(), -123456);
    QCOMPARE(spin.CheckValue(7777777), 7777777);

    spin.SetMinValue(1);
    spin.SetMaxValue(100);
    // With the range 1 to 100, 500 is clamped to 100, shown and remembered as the last good value.
    spin.SetValue(500);
    QCOMPARE(spin.Text(), QStringLiteral("100"));
    QCOMPARE(spin.LastGoodValue(), 100);

    // Text with no number falls back to MinValue, here 1. Once UseDefault is on, DefaultValue,
    // here 50, takes its place.
    spin.SetText(QStringLiteral("abc"));
    QCOMPARE(spin.Value(), 1);  // MinValue is the fallback
    spin.SetUseDefault(true);
    spin.SetDefaultValue(50);
    QCOMPARE(spin.Value(), 50);

    spin.SetText(QStringLiteral("20"));
    QCOMPARE(spin.Value(), 20);
    // A Failed reading brings back the last good value, 20, and writes it into the field again.
    spin.SetText(QStringLiteral("1-2"));
    QCOMPARE(spin.Value(), 20);  // last good value, shown again
    QCOMPARE(spin.Text(), QStringLiteral("20"));

    // A typed value out of range stands until the field is left.
    QWidget window;
    auto* field = new TsIntSpinEdit(&window);
    auto* other = new QLineEdit(&window);
    field->SetMinValue(1);
    field->SetMaxValue(10);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    field->setFocus();
    field->SetText(QStringLiteral("15"));
    // While focused, a typed 15 stands even though the maximum is 10. Losing focus clamps it to
    // 10.
    QCOMPARE(field->Value(), 15);
    other->setFocus();
    QCOMPARE(field->Text(), QStringLiteral("10"));
}

void ControlsTest::spinSuffix() {
    QWidget window;
    auto* spin = new TsIntSpinEdit(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    spin->SetValue(5);
    // The suffix is appended after the number, and Value() reads only the number.
    spin->SetAddChar(QStringLiteral(" Мб"));
    QCOMPARE(spin->Text(), QStringLiteral("5 Мб"));
    QCOMPARE(spin->Value(), 5);

    QSignalSpy changes(spin, &TsIntSpinEdit::ValueChanged);
    spin->setFocus();
    QVERIFY(spin->hasFocus());
    // Typing over the whole text keeps the suffix, caret before it.
    spin->lineEdit()->selectAll();
    QTest::keyClicks(spin->lineEdit(), QStringLiteral("73"));
    QCOMPARE(spin->Text(), QStringLiteral("73 Мб"));
    QCOMPARE(spin->lineEdit()->cursorPosition(), 2);
    QCOMPARE(spin->Value(), 73);
    QVERIFY(!changes.isEmpty());
    // ValueChanged carries the new value as its first argument; the last emission is the final 73.
    QCOMPARE(changes.last().at(0).toInt(), 73);
    // Only the suffix left, blanks around it: the suffix alone.
    spin->lineEdit()->setText(QStringLiteral("Мб "));
    QCOMPARE(spin->Text(), QStringLiteral(" Мб"));
}

void ControlsTest::spinStepsAndWheel() {
    TsIntSpinEdit spin;
    spin.SetValue(10);
    spin.stepBy(1);
    QCOMPARE(spin.Value(), 11);
    // stepBy adds the step count times the increment: 11 - 5 = 6.
    spin.SetIncrement(5);
    spin.stepBy(-1);
    QCOMPARE(spin.Value(), 6);

    spin.SetIncrement(1);
    // An angle delta of 240 is two standard notches of 120, so the value rises by 2 to 8.
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&spin, &wheel);
    // The spin edit accepts the wheel event, so the event does not pass on to a parent.
    QVERIFY(wheel.isAccepted());
    QCOMPARE(spin.Value(), 8);
    // -119 is less than one notch and leaves the value unchanged.
    QWheelEvent small(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -119), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&spin, &small);
    QCOMPARE(spin.Value(), 8);

    // The up and down keys step by the increment, back at 1.
    QTest::keyClick(&spin, Qt::Key_Up);
    QCOMPARE(spin.Value(), 9);
    QTest::keyClick(&spin, Qt::Key_Down);
    QCOMPARE(spin.Value(), 8);

    spin.SetHint(QStringLiteral("от"));
    QCOMPARE(spin.accessibleName(), QStringLiteral("от"));

    int ups = 0;
    // With an up handler set, an upward step calls the handler instead of changing the value.
    spin.SetUpHandler([&] { ++ups; });
    spin.stepBy(1);
    QCOMPARE(ups, 1);
    QCOMPARE(spin.Value(), 8);

    // A read-only field ignores steps.
    spin.setReadOnly(true);
    spin.stepBy(-1);
    QCOMPARE(spin.Value(), 8);
}

void ControlsTest::skinSectionsAndPictures() {
    // Any warning fails this test, so a style sheet that does not parse makes it fail.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    const QString sheet = SkinStyleSheet();
    // Sections are chosen by an attribute selector on the "skin" property.
    QVERIFY(sheet.contains(QStringLiteral("[skin=\"PANEL_LOW\"]")));
    QWidget window;
    window.setStyleSheet(sheet);  // a sheet that does not parse warns
    auto* label = new QLabel(QStringLiteral("Выберите диск"), &window);
    window.show();
    const qreal plain = label->font().pointSizeF();
    SetSkinSection(label, QStringLiteral("TITLE"));
    // The section's font applies at once, without waiting for a later polish.
    QVERIFY(label->font().pointSizeF() > plain);  // the section takes effect at once

    QVERIFY(!ApplicationIcon().pixmap(QSize(256, 256)).isNull());
    for (const char* name : {"header-menu", "header-minimize", "header-maximize", "header-restore", "header-close",
                             "arrow-right", "arrow-left", "mode-fast", "mode-full", "chevron-up", "chevron-down"}) {
        // At a device pixel ratio of 2.0 the picture keeps a device-independent size of 24 x 24.
        const QPixmap picture = SkinPicture(QString::fromLatin1(name), QSize(24, 24), 2.0);
        QVERIFY2(!picture.isNull(), name);
        QCOMPARE(picture.deviceIndependentSize().toSize(), QSize(24, 24));
    }
    // An unknown name yields a null pixmap rather than a placeholder.
    QVERIFY(SkinPicture(QStringLiteral("no-such-picture"), QSize(16, 16)).isNull());

    TImageButton maximize;
    // SetupHeaderButton sizes the button and fills every picture slot, which the loop below checks
    // for each of the PictureCount slots.
    SetupHeaderButton(&maximize, HeaderButtonKind::Maximize, QSize(44, 32));
    QCOMPARE(maximize.size(), QSize(44, 32));
    for (int i = 0; i < TImageButton::PictureCount; ++i)
        QVERIFY(!maximize.Image(TImageButton::Picture(i)).isNull());
    // The latched look shows the restore picture, the hover look differs from the normal one.
    QVERIFY(maximize.NormalImage().toImage() != maximize.NormalImage2().toImage());
    QVERIFY(maximize.NormalImage().toImage() != maximize.MoveImage().toImage());
}

QTEST_MAIN(ControlsTest)
#include "controls_test.moc"
