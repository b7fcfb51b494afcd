// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/services/review_window.h"

#include "app/controls/skin.h"
#include "app/localisation/localize_form.h"
#include "core/texts/string_table.h"
#include "core/support/usage_reporter.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vormand {

using namespace Qt::StringLiterals;

// The texts are fixed Russian strings; only the heading inserts the product name.
TFormReview::TFormReview(ServicesContext context, QWidget* parent) : QDialog(parent), context_(std::move(context)) {
    setObjectName(u"FormReview"_s);
    setWindowTitle(u"Оставьте ваш отзыв о программе"_s);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(u"QDialog#FormReview { background: white; }"_s);

    auto* top = new QLabel(this);
    top->setObjectName(u"ImageTop"_s);
    top->setPixmap(ApplicationIcon().pixmap(88, 88));
    top->setAlignment(Qt::AlignCenter);
    auto* heading = new QLabel(u"Вам нравится программа %1?"_s.arg(Str(StringId::PRODUCT_NAME)), this);
    heading->setObjectName(u"LabelTitle"_s);
    heading->setAlignment(Qt::AlignCenter);
    SetSkinSection(heading, u"TITLE"_s);
    auto* text = new QLabel(
        u"Помогите нам сделать программу ещё лучше, оставив свой отзыв или предложив новые функции."_s, this);
    text->setObjectName(u"LabelText"_s);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);

    review1_ = new QPushButton(u"Добавить отзыв"_s, this);
    review1_->setObjectName(u"ButtonReview1"_s);
    SetSkinSection(review1_, u"BUTTON_ACCENT"_s);
    review2_ = new QPushButton(u"Предложить новую функцию"_s, this);
    review2_->setObjectName(u"ButtonReview2"_s);
    SetSkinSection(review2_, u"LINK"_s);
    noShow_ = new QCheckBox(u"Не показывать это окно"_s, this);
    noShow_->setObjectName(u"CheckBoxNoShow"_s);
    cancel_ = new QPushButton(u"Закрыть"_s, this);
    cancel_->setObjectName(u"ButtonCancel"_s);

    auto* links = new QVBoxLayout;
    links->setSpacing(8);
    links->addWidget(review1_, 0, Qt::AlignHCenter);
    links->addWidget(review2_, 0, Qt::AlignHCenter);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(noShow_);
    bottom->addStretch();
    bottom->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 22, 28, 16);
    layout->setSpacing(12);
    layout->addWidget(top);
    layout->addWidget(heading);
    layout->addWidget(text);
    layout->addSpacing(6);
    layout->addLayout(links);
    layout->addStretch();
    layout->addLayout(bottom);

    // Both link buttons open their page through context_.Open, which drops non-web addresses, and
    // then accept. done treats that acceptance as an answer.
    connect(review1_, &QPushButton::clicked, this, [this] {
        context_.Open(context_.addresses.testimonial);
        accept();
    });
    connect(review2_, &QPushButton::clicked, this, [this] {
        context_.Open(context_.addresses.featureRequest);
        accept();
    });
    // Cancel, the title-bar close and Escape all reach done with a result other than Accepted.
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    LocalizeForm(this);
    resize(565, 380);
}

void TFormReview::showEvent(QShowEvent* event) {
    UsageReporter::Instance().SendOpenWindow(objectName());
    QDialog::showEvent(event);
}

// done records the answer on every close: whether a link was followed and whether "Не показывать
// это окно" is ticked. Without a store nothing is recorded, but the window still closes.
void TFormReview::done(int result) {
    UsageReporter::Instance().SendCloseWindow(objectName());
    if (context_.store != nullptr)
        RecordReviewAnswer(*context_.store, context_.Now(), result == QDialog::Accepted, noShow_->isChecked());
    QDialog::done(result);
}

bool ShowReviewPrompt(const ServicesContext& context, QWidget* owner) {
    // TakeReviewTurn alone decides whether the prompt is due; with no store it never is.
    if (context.store == nullptr || !TakeReviewTurn(*context.store, context.Now())) return false;
    QWidget* parent = QApplication::activeWindow() != nullptr ? QApplication::activeWindow() : owner;
    auto* window = new TFormReview(context, parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    // open() does not wait, so true only means the window is showing. The answer is written later
    // from done, and WA_DeleteOnClose then frees the window.
    window->open();
    return true;
}

}  // namespace vormand
