// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/wizard/imaging_dialog.h"

#include "app/localisation/localize_form.h"
#include "core/texts/string_table.h"
#include "core/texts/texts.h"
#include "core/texts/time_texts.h"
#include "core/support/usage_reporter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>


namespace vormand::app {

using namespace Qt::StringLiterals;

// The dialog listens to the session rather than owning it. Progress updates the gauge and status
// text, and the session's finished signal decides how the dialog closes.
TFormImaging::TFormImaging(ImagingSession& session, const QString& image, QWidget* parent)
    : QDialog(parent), session_(session) {
    setObjectName(u"FormImaging"_s);
    setWindowTitle(u"Образ карты"_s);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(u"Копирование карты в образ. Сначала читаются целые области, затем сбойные места."_s, this);
    title->setObjectName(u"LabelImagingTitle"_s);
    title->setWordWrap(true);
    layout->addWidget(title);
    auto* target = new QLabel(image, this);
    target->setObjectName(u"LabelImagePath"_s);
    layout->addWidget(target);
    gauge_ = new QProgressBar(this);
    gauge_->setObjectName(u"GaugeImaging"_s);
    gauge_->setRange(0, 100);
    gauge_->setToolTip(u"Ход копирования"_s);
    gauge_->setAccessibleName(gauge_->toolTip());
    layout->addWidget(gauge_);
    status_ = new QLabel(this);
    status_->setObjectName(u"LabelImagingStatus"_s);
    status_->setWordWrap(true);
    layout->addWidget(status_);
    auto* row = new QHBoxLayout;
    row->addStretch();
    stop_ = new QPushButton(u"ОСТАНОВИТЬ"_s, this);
    stop_->setObjectName(u"ButtonStopImaging"_s);
    stop_->setAccessibleName(stop_->text());
    row->addWidget(stop_);
    layout->addLayout(row);
    setMinimumWidth(560);

    // The stop button goes through the overridden reject, the same as Escape and the window's
    // close button.
    connect(stop_, &QPushButton::clicked, this, &TFormImaging::reject);
    connect(&session_, &ImagingSession::progress, this, [this](const ImagingProgress& p) {
        gauge_->setValue(p.Percent());
        // Each progress report replaces the whole status text.
        status_->setText(ImagingProgressText(p));
    });
    connect(&session_, &ImagingSession::finished, this, &TFormImaging::Finished);
    LocalizeForm(this);
    // This open report pairs with the close report sent from the destructor.
    UsageReporter::Instance().SendOpenWindow(objectName());
}

TFormImaging::~TFormImaging() { UsageReporter::Instance().SendCloseWindow(objectName()); }

void TFormImaging::reject() {
    // Stopping keeps image and map: the same folder resumes the copy later.
    if (session_.Running()) {
        stop_->setEnabled(false);
        session_.Cancel();
        return;
    }
    // Once the session is idle, reject closes the dialog normally.
    QDialog::reject();
}

void TFormImaging::Finished(const ImagingResult& result) {
    // Any end other than Finished, including a cancel, closes through the base reject. This skips
    // the override's cancel branch.
    if (result.end != ImagingEnd::Finished) {
        QDialog::reject();
        return;
    }
    // The gauge is forced to 100 because the last progress report need not have reached it.
    gauge_->setValue(100);
    accept();
}

}  // namespace vormand::app
