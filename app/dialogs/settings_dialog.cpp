// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/dialogs/settings_dialog.h"

#include "app/dialogs/dialog_buttons.h"

#include "app/controls/skin.h"
#include "app/localisation/localize_form.h"
#include "app/localisation/message_box.h"
#include "core/recovery/restore_target.h"
#include "core/support/app_data.h"
#include "core/texts/string_table.h"
#include "core/support/usage_reporter.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace vormand::app {

using namespace Qt::StringLiterals;

// pathForTempFiles_ keeps the folder the dialog opened with, and a rejected choice goes back to
// it.
TFormSettings::TFormSettings(const QString& pathForTempFiles, bool checkAll, QWidget* parent)
    : QDialog(parent), pathForTempFiles_(pathForTempFiles) {
    setObjectName(u"FormSettings"_s);
    setWindowTitle(u"Настройки программы"_s);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(true);
    auto* layout = new QVBoxLayout(this);

    auto* folderGroup = new QGroupBox(u"Папка для временных файлов:"_s, this);
    folderGroup->setObjectName(u"GroupBoxTemp"_s);
    auto* folderRow = new QHBoxLayout(folderGroup);
    tempDir_ = new QLineEdit(pathForTempFiles, folderGroup);
    tempDir_->setObjectName(u"TempDir"_s);
    tempDir_->setAccessibleName(u"Папка для временных файлов"_s);
    // Typing is ignored: only the folder dialog chooses, so the folder is checked.
    tempDir_->setReadOnly(true);
    tempDir_->setMinimumWidth(360);
    folderRow->addWidget(tempDir_, 1);
    browse_ = new QToolButton(folderGroup);
    browse_->setObjectName(u"TempDirBrowse"_s);
    browse_->setText(u"…"_s);
    browse_->setToolTip(Str(StringId::CAPTION_SELECT_TEMP_FOLDER));
    browse_->setAccessibleName(browse_->toolTip());
    folderRow->addWidget(browse_);
    layout->addWidget(folderGroup);

    auto* otherGroup = new QGroupBox(u"Другое:"_s, this);
    otherGroup->setObjectName(u"GroupBoxOther"_s);
    auto* otherRow = new QVBoxLayout(otherGroup);
    checkAll_ = new QCheckBox(u"Выделять все файлы перед восстановлением"_s, otherGroup);
    checkAll_->setObjectName(u"CheckBoxCheckAll"_s);
    checkAll_->setChecked(checkAll);
    otherRow->addWidget(checkAll_);
    contentNames_ = new QCheckBox(u"Называть найденные файлы по содержимому (дата и камера снимка)"_s, otherGroup);
    contentNames_->setObjectName(u"CheckBoxContentNames"_s);
    // Content naming starts checked; the caller can change it through SetContentNames.
    contentNames_->setChecked(true);
    otherRow->addWidget(contentNames_);
    layout->addWidget(otherGroup);
    layout->addStretch(1);

    const DialogButtons buttons = MakeApplyCancelRow(this);
    apply_ = buttons.apply;
    cancel_ = buttons.cancel;
    layout->addLayout(buttons.row);

    connect(browse_, &QToolButton::clicked, this, &TFormSettings::Browse);
    connect(apply_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    LocalizeForm(this);
    // Opening is reported here and closing in the destructor.
    UsageReporter::Instance().SendOpenWindow(objectName());
}

TFormSettings::~TFormSettings() { UsageReporter::Instance().SendCloseWindow(objectName()); }

// The folder comes from the injected chooser or a folder dialog starting at the shown folder; an
// empty answer leaves everything unchanged. The choice is made absolute with a trailing slash and
// then checked as a working-folder target. If the target is on the source, a No leaves the field
// as it was. A Yes checks again with confirmation given. A Ready result shows the folder; any
// other result restores the original folder and shows the no-access message.
void TFormSettings::Browse() {
    const QString chosen =
        chooser_ ? chooser_()
                 : QFileDialog::getExistingDirectory(this, Str(StringId::CAPTION_SELECT_TEMP_FOLDER), tempDir_->text(),
                                                     QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty()) return;
    const QString folder = WithTrailingSlash(QFileInfo(chosen).absoluteFilePath());
    // The working folder goes there: asked about like any write near the source.
    const std::shared_ptr<const WriteGate> gate = ScanSourceGate();
    TargetDecision decision = CheckFolderTarget(folder, *gate, false, WriteKind::WorkingFolder);
    if (decision.outcome == TargetDecision::Outcome::AskOnSource) {
        if (!ConfirmWriteOnSource()) return;
        // Recorded before the second check. OnSourceConfirmed compares it with the folder shown,
        // so a revert or a later different choice makes it false.
        confirmedOnSource_ = folder;
        decision = CheckFolderTarget(folder, *gate, true, WriteKind::WorkingFolder);
    }
    if (decision.outcome == TargetDecision::Outcome::Ready) {
        tempDir_->setText(folder);
        return;
    }
    // The field reverts to the folder the dialog was opened with, not to the last folder accepted
    // in this session.
    tempDir_->setText(pathForTempFiles_);
    ShowMessageBox(Str(StringId::MSG_INF_NO_ACCESS), kMbIconInformation | kMbOk);
}

// Surrounding spaces are trimmed before the trailing slash is added.
QString TFormSettings::TempDir() const { return WithTrailingSlash(tempDir_->text().trimmed()); }

bool TFormSettings::CheckAll() const { return checkAll_->isChecked(); }

void TFormSettings::SetContentNames(bool on) { contentNames_->setChecked(on); }

bool TFormSettings::ContentNames() const { return contentNames_->isChecked(); }

}  // namespace vormand::app
