// SPDX-License-Identifier: GPL-3.0-or-later
// The integer spin edit of the size range: a number with an optional
// suffix, read leniently from whatever the user typed.
#pragma once

#include <QAbstractSpinBox>

#include <functional>
#include <optional>

namespace vormand {

class TsIntSpinEdit : public QAbstractSpinBox {
    Q_OBJECT
    Q_PROPERTY(int Value READ Value WRITE SetValue NOTIFY ValueChanged USER true)
    Q_PROPERTY(int MinValue READ MinValue WRITE SetMinValue)
    Q_PROPERTY(int MaxValue READ MaxValue WRITE SetMaxValue)
    Q_PROPERTY(int Increment READ Increment WRITE SetIncrement)
    Q_PROPERTY(int DefaultValue READ DefaultValue WRITE SetDefaultValue)
    Q_PROPERTY(bool UseDefault READ UseDefault WRITE SetUseDefault)
    Q_PROPERTY(QString AddChar READ AddChar WRITE SetAddChar)
    Q_PROPERTY(QString Hint READ toolTip WRITE SetHint)

public:
    explicit TsIntSpinEdit(QWidget* parent = nullptr);

    // What a text reads as: the fallback (empty or no number at its start),
    // a number, or a failed conversion ("1-2").
    struct Reading {
        enum Kind { Fallback, Number, Failed } kind = Fallback;
        int number = 0;
        bool operator==(const Reading&) const = default;
    };
    static Reading ReadText(const QString& text, QChar decimalSeparator);

    // Clamped to MinValue..MaxValue, unless both are equal (no range).
    int CheckValue(int value) const;
    // Reads the text. A failed conversion shows the last good value again.
    int Value();
    // Writes CheckValue(value) and the suffix; nothing when value is the current value.
    void SetValue(int value);

    int MinValue() const { return min_; }
    void SetMinValue(int value) { min_ = value; }
    int MaxValue() const { return max_; }
    void SetMaxValue(int value) { max_ = value; }
    int Increment() const { return increment_; }
    void SetIncrement(int value) { increment_ = value; }
    int DefaultValue() const { return default_; }
    void SetDefaultValue(int value) { default_ = value; }
    bool UseDefault() const { return useDefault_; }
    void SetUseDefault(bool on) { useDefault_ = on; }
    int LastGoodValue() const { return lastGood_; }
    // A suffix shown after the number (" Кб"); changing it rewrites the text.
    QString AddChar() const { return addChar_; }
    void SetAddChar(const QString& suffix);

    QString Text() const;
    void SetText(const QString& text);
    // The hint is the tool tip and, since the field shows only a number, its accessible name.
    void SetHint(const QString& hint);

    // Replace the plain step of the up and down buttons.
    void SetUpHandler(std::function<void()> handler) { upHandler_ = std::move(handler); }
    void SetDownHandler(std::function<void()> handler) { downHandler_ = std::move(handler); }

    void stepBy(int steps) override;
    using QAbstractSpinBox::lineEdit;

signals:
    // The value the text reads as, on every change that reads as a number.
    void ValueChanged(int value);

protected:
    StepEnabled stepEnabled() const override;
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    void wheelEvent(QWheelEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int Fallback() const { return useDefault_ ? default_ : min_; }
    void OnTextChanged(const QString& text);

    int min_ = 0;
    int max_ = 0;
    int increment_ = 1;
    int default_ = 0;
    bool useDefault_ = false;
    int lastGood_ = 0;
    QString addChar_;
    bool adjusting_ = false;
    std::optional<int> lastReported_;
    std::function<void()> upHandler_;
    std::function<void()> downHandler_;
};

}  // namespace vormand
