// SPDX-License-Identifier: GPL-3.0-or-later
// The wizard's bottom bar: the third button (preview, new search), Back and
// Next, drawn as the controller's ButtonBar says.
#pragma once

#include "core/wizard/wizard_rules.h"

#include <QWidget>

class QPushButton;

namespace vormand::app {

class WizardButtonBar : public QWidget {
    Q_OBJECT
public:
    explicit WizardButtonBar(QWidget* parent = nullptr);
    void Render(const ButtonBar& bar);

    QPushButton* Back() const { return back_; }
    QPushButton* Next() const { return next_; }
    QPushButton* Third() const { return third_; }

private:
    QPushButton* back_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* third_ = nullptr;
};

}  // namespace vormand::app
