// SPDX-License-Identifier: GPL-3.0-or-later
// The row of step circles above the pages: steps done, the current step with
// its number, steps to come. The counts come from the wizard's rules; the
// description read out ("Step 2 of 9") follows the chosen language.
#pragma once

#include "core/wizard/wizard_rules.h"

#include <QWidget>

namespace vormand::app {

class StepIndicator : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCircle = 33;
    static constexpr int kGap = 14;

    explicit StepIndicator(QWidget* parent = nullptr);
    void SetSteps(StepCircles steps);
    StepCircles Steps() const { return steps_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The description in the language now chosen.
    void Describe();

    StepCircles steps_;
};

}  // namespace vormand::app
