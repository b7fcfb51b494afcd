// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/controls/int_spin_edit.h"

#include <QApplication>
#include <QLineEdit>
#include <QLocale>
#include <QWheelEvent>

#include <algorithm>

namespace vormand {

namespace {

// Only the ASCII digits count here, so digits of other scripts end the number and are never passed
// to toInt.
bool IsAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Characters a number may start with, as the value is read.
bool IsNumberChar(QChar c, QChar decimal) {
    // Signs and separators belong to the number's start, so a text such as "1,000 Кб" reads up to
    // the space; ReadText later drops everything but digits and signs.
    return IsAsciiDigit(c) || c == u'+' || c == u',' || c == u'-' || c == u'.' || c == u':' || c == decimal;
}

// Characters kept while typing before the suffix (no ":").
bool IsTypedNumberChar(QChar c, QChar decimal) { return c != u':' && IsNumberChar(c, decimal); }

// Only the first character of the locale's decimal point is used, and an empty one falls back to
// '.'.
QChar DecimalSeparator() {
    const QString point = QLocale().decimalPoint();
    return point.isEmpty() ? QChar(u'.') : point.at(0);
}

}  // namespace

TsIntSpinEdit::TsIntSpinEdit(QWidget* parent) : QAbstractSpinBox(parent) {
    lineEdit()->setText(QStringLiteral("0"));
    connect(lineEdit(), &QLineEdit::textChanged, this, &TsIntSpinEdit::OnTextChanged);
}

TsIntSpinEdit::Reading TsIntSpinEdit::ReadText(const QString& text, QChar decimalSeparator) {
    // The leading run of number characters is the number; when the run is empty the result is the
    // default Reading, which is Fallback. Only digits and signs are kept, so "1,000" reads as 1000
    // and "1.5" as 15, while "1-2" keeps "1-2", which toInt rejects, giving Failed.
    qsizetype end = 0;
    while (end < text.size() && IsNumberChar(text.at(end), decimalSeparator)) ++end;
    if (end == 0) return {};
    QString kept;
    for (qsizetype i = 0; i < end; ++i) {
        const QChar c = text.at(i);
        if (IsAsciiDigit(c) || c == u'+' || c == u'-') kept += c;
    }
    bool ok = false;
    const int number = kept.toInt(&ok, 10);
    if (!ok) return {Reading::Failed, 0};
    return {Reading::Number, number};
}

int TsIntSpinEdit::CheckValue(int value) const {
    // With equal bounds (both 0 by default) every value passes unchanged. Otherwise the bounds are
    // ordered first: with min 10 and max 5, 12 becomes 10 and 3 becomes 5.
    if (min_ == max_) return value;
    return std::clamp(value, std::min(min_, max_), std::max(min_, max_));
}

QString TsIntSpinEdit::Text() const { return lineEdit()->text(); }

void TsIntSpinEdit::SetText(const QString& text) { lineEdit()->setText(text); }

void TsIntSpinEdit::SetHint(const QString& hint) {
    // The accessible name follows the hint only while it is empty or still equal to the previous
    // hint, so a name that was set separately stays.
    if (accessibleName().isEmpty() || accessibleName() == toolTip()) setAccessibleName(hint);
    setToolTip(hint);
}

int TsIntSpinEdit::Value() {
    const Reading reading = ReadText(Text(), DecimalSeparator());
    // A Number also becomes lastGood_. A Fallback returns default_ or min_ and leaves lastGood_
    // and the text alone. Only a Failed reading rewrites the text, using lastGood_ clamped and
    // followed by the suffix.
    switch (reading.kind) {
    case Reading::Fallback: return Fallback();
    case Reading::Number: lastGood_ = reading.number; return reading.number;
    case Reading::Failed: break;
    }
    const int value = CheckValue(lastGood_);
    SetText(QString::number(value) + addChar_);
    return value;
}

void TsIntSpinEdit::SetValue(int value) {
    // Value() reads the text first, and a failed text is rewritten at this point even when nothing
    // else changes.
    if (value == Value()) return;
    lastGood_ = CheckValue(value);
    SetText(QString::number(lastGood_) + addChar_);
}

void TsIntSpinEdit::SetAddChar(const QString& suffix) {
    if (suffix == addChar_) return;
    // The value is read while the old suffix is still in place, before addChar_ changes.
    const int value = Value();
    addChar_ = suffix;
    // Written even when the value stays, so the text shows the new suffix.
    lastGood_ = CheckValue(value);
    SetText(QString::number(lastGood_) + addChar_);
}

void TsIntSpinEdit::stepBy(int steps) {
    if (isReadOnly()) {
        QApplication::beep();
        return;
    }
    // A handler takes over its direction completely. Without one, a step moves by steps times
    // increment_, and SetValue clamps the result.
    if (steps > 0 && upHandler_) {
        upHandler_();
        return;
    }
    if (steps < 0 && downHandler_) {
        downHandler_();
        return;
    }
    SetValue(Value() + steps * increment_);
}

// Both buttons stay enabled at all times; the range is kept by CheckValue, not by disabling a
// button.
QAbstractSpinBox::StepEnabled TsIntSpinEdit::stepEnabled() const { return StepUpEnabled | StepDownEnabled; }

QValidator::State TsIntSpinEdit::validate(QString&, int&) const {
    // Anything may be typed; the value is read leniently.
    return QValidator::Acceptable;
}

void TsIntSpinEdit::fixup(QString&) const {}

void TsIntSpinEdit::wheelEvent(QWheelEvent* event) {
    // The event is accepted even when the field is read-only, so the wheel does not reach the
    // parent. One usual notch is 120, and smaller high-resolution deltas divide to zero and step
    // nothing.
    event->accept();
    if (isReadOnly()) return;
    const int steps = event->angleDelta().y() / 120;
    if (steps != 0) SetValue(Value() + steps * increment_);
}

void TsIntSpinEdit::focusOutEvent(QFocusEvent* event) {
    const int value = Value();
    // Typing may leave a value outside the range; leaving the field writes back the clamped value.
    if (CheckValue(value) != value) SetValue(CheckValue(value));
    QAbstractSpinBox::focusOutEvent(event);
}

void TsIntSpinEdit::OnTextChanged(const QString& text) {
    // adjusting_ stops the setText below from re-entering this slot.
    if (adjusting_) return;
    // While the user types and a suffix is set, a text that has lost the suffix is rebuilt. With
    // the suffix " Кб", "12 К" becomes "12 Кб" and the cursor goes to 2, before the suffix.
    if (hasFocus() && !addChar_.isEmpty() && !text.isEmpty() && !text.contains(addChar_)) {
        QString adjusted;
        if (text.trimmed() == addChar_.trimmed()) {
            adjusted = addChar_;
        } else {
            const QChar decimal = DecimalSeparator();
            qsizetype end = 0;
            while (end < text.size() && IsTypedNumberChar(text.at(end), decimal)) ++end;
            adjusted = text.left(end) + addChar_;
        }
        adjusting_ = true;
        lineEdit()->setText(adjusted);
        lineEdit()->setCursorPosition(static_cast<int>(adjusted.size() - addChar_.size()));
        adjusting_ = false;
    }
    const Reading reading = ReadText(Text(), DecimalSeparator());
    // A failed text reports nothing. lastReported_ starts empty, so the first readable text always
    // emits.
    if (reading.kind == Reading::Failed) return;
    const int value = reading.kind == Reading::Number ? reading.number : Fallback();
    if (lastReported_ == value) return;
    lastReported_ = value;
    emit ValueChanged(value);
}

}  // namespace vormand
