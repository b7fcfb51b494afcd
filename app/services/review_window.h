// SPDX-License-Identifier: GPL-3.0-or-later
// The review prompt: 5 days after the first start, then more than 14 days
// apart, until the user writes a review, asks for a feature or ticks
// "Не показывать это окно".
#pragma once

#include "app/services/services_context.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

namespace vormand {

class TFormReview : public QDialog {
    Q_OBJECT
public:
    explicit TFormReview(ServicesContext context, QWidget* parent = nullptr);

    QPushButton* ButtonReview1() const { return review1_; }
    QPushButton* ButtonReview2() const { return review2_; }
    QCheckBox* CheckBoxNoShow() const { return noShow_; }
    QPushButton* ButtonCancel() const { return cancel_; }

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    ServicesContext context_;
    QPushButton* review1_ = nullptr;
    QPushButton* review2_ = nullptr;
    QCheckBox* noShow_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// ShowReviewPrompt: true when the window was shown. Its answer is written
// when it closes.
bool ShowReviewPrompt(const ServicesContext& context, QWidget* owner);

}  // namespace vormand
