// SPDX-License-Identifier: GPL-3.0-or-later
// The filter dialog of the results page: the options page's format groups
// and size choice, applied to the found files without scanning again.
#pragma once

#include "core/recovery/catalogue.h"

#include <QDialog>

class QPushButton;

namespace vormand::app {

class OptionsPage;

class TFormFiltr : public QDialog {
    Q_OBJECT
public:
    TFormFiltr(const FormatChoices& formats, const SizeChoice& size, QWidget* parent = nullptr);
    ~TFormFiltr() override;

    FormatChoices Formats() const;
    SizeChoice Size();
    OptionsPage* Choices() const { return choices_; }
    QPushButton* ApplyButton() const { return apply_; }
    QPushButton* CancelButton() const { return cancel_; }

    static constexpr int kMinimumHeight = 459;

private:
    void Apply();
    void FitHeight();

    OptionsPage* choices_;
    QPushButton* apply_;
    QPushButton* cancel_;
};

// Copies a size choice into an options page without running its handlers.
void SetSizeChoice(OptionsPage& page, const SizeChoice& size);

}  // namespace vormand::app
