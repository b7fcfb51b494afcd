// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/dialogs/filter_dialog.h"

#include "app/dialogs/dialog_buttons.h"

#include "app/controls/skin.h"
#include "app/localisation/localize_form.h"
#include "app/localisation/message_box.h"
#include "app/wizard/options_page.h"
#include "core/texts/string_table.h"
#include "core/support/usage_reporter.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace vormand::app {

using namespace Qt::StringLiterals;

// Blocking the start and end edits keeps SetValue from firing their handlers. Indexes are clamped
// into each combo's range; with five size items, for example, item 7 selects index 4. Index 4 is
// the size entry that shows the custom range panel.
void SetSizeChoice(OptionsPage& page, const SizeChoice& size) {
    const QSignalBlocker blockStart(page.StartEdit());
    const QSignalBlocker blockEnd(page.EndEdit());
    page.SizeBox()->setCurrentIndex(std::clamp(size.item, 0, page.SizeBox()->count() - 1));
    page.StartEdit()->SetValue(static_cast<int>(size.start));
    page.EndEdit()->SetValue(static_cast<int>(size.end));
    page.UnitBox()->setCurrentIndex(std::clamp(size.unitItem, 0, page.UnitBox()->count() - 1));
    page.CustomRangePanel()->setVisible(size.item == 4);
}

TFormFiltr::TFormFiltr(const FormatChoices& formats, const SizeChoice& size, QWidget* parent) : QDialog(parent) {
    setObjectName(u"FormFiltr"_s);
    setWindowTitle(u"Фильтрация"_s);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    choices_ = new OptionsPage(this);
    // The dialog's own title bar names the filter, so the page's title is hidden.
    choices_->Title()->setVisible(false);
    // The filter also narrows what a scan found as DNG pictures.
    QCheckBox* png = choices_->FormatBox(Format::Png);
    png->setText(u"PNG, DNG"_s);
    png->setAccessibleName(png->text());
    // Formats are set before the size choice, and both before the layout gets the page.
    choices_->SetFormats(formats);
    SetSizeChoice(*choices_, size);
    layout->addWidget(choices_, 1);

    const DialogButtons buttons = MakeApplyCancelRow(this);
    apply_ = buttons.apply;
    cancel_ = buttons.cancel;
    layout->addLayout(buttons.row);
    connect(apply_, &QPushButton::clicked, this, &TFormFiltr::Apply);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // Choosing another size entry refits the height, because the custom range panel appears or
    // disappears with index 4.
    connect(choices_->SizeBox(), &QComboBox::currentIndexChanged, this, &TFormFiltr::FitHeight);

    LocalizeForm(this);
    FitHeight();
    // Opening is reported at construction and closing in the destructor, whatever the dialog's
    // result.
    UsageReporter::Instance().SendOpenWindow(objectName());
}

TFormFiltr::~TFormFiltr() { UsageReporter::Instance().SendCloseWindow(objectName()); }

// The width is at least 760. The height is kMinimumHeight, plus the panel's height hint and 8 when
// the custom range is chosen. A panel hint of 40, for example, gives 459 + 48 = 507.
void TFormFiltr::FitHeight() {
    const bool custom = choices_->SizeBox()->currentIndex() == 4;
    const int extra = custom ? choices_->CustomRangePanel()->sizeHint().height() + 8 : 0;
    resize(std::max(width(), 760), kMinimumHeight + extra);
}

FormatChoices TFormFiltr::Formats() const { return choices_->Formats(); }

SizeChoice TFormFiltr::Size() { return choices_->Size(); }

// With no format checked, a warning is shown and the dialog stays open. Only a choice with at
// least one format is accepted.
void TFormFiltr::Apply() {
    if (Formats().NoneChecked()) {
        ShowMessageBox(Str(StringId::MSG_NO_FORMAT_SELECT), kMbIconWarning | kMbOk);
        return;
    }
    accept();
}

}  // namespace vormand::app
