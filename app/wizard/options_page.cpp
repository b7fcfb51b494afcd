// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/controls/skin.h"
#include "app/wizard/options_page.h"

#include "core/texts/string_table.h"
#include "core/wizard/wizard_rules.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QTimer>

namespace vormand::app {

using namespace Qt::StringLiterals;

namespace {

// One box on the page: the format group it stands for, its caption looked up with Str, the object
// name of its group check box, and its member formats, each with the object name of its own check
// box.
struct GroupLayout {
    FormatGroup group;
    StringId caption;
    const char* name;
    std::vector<std::pair<Format, const char*>> members;
};

// The boxes in the order the page shows them, with their component names.
const std::vector<GroupLayout>& Groups() {
    // Built once on the first call and shared by the constructor and Retranslate, so both walk the
    // groups in the same order; the list order is also the column order on the page.
    static const std::vector<GroupLayout> groups = {
        {FormatGroup::Images, StringId::CAPTION_FORMATS_IMG, "CheckBoxImage",
         {{Format::Jpeg, "CheckJPEG"}, {Format::Raw, "CheckRAW"}, {Format::Psd, "CheckPSD"},
          {Format::Png, "CheckPNG"}, {Format::Gif, "CheckGIF"}, {Format::Tiff, "CheckTIFF"},
          {Format::Bmp, "CheckBMP"}}},
        {FormatGroup::Documents, StringId::CAPTION_FORMATS_DOC, "CheckBoxDocuments",
         {{Format::Doc, "CheckDOC"}, {Format::Txt, "CheckTXT"}, {Format::Pdf, "CheckPDF"},
          {Format::Ppt, "CheckPPT"}, {Format::Xls, "CheckXLS"}, {Format::Rtf, "CheckRTF"}}},
        {FormatGroup::Multimedia, StringId::CAPTION_FORMATS_MEDIA, "CheckBoxMultimedia",
         {{Format::Avi, "CheckAVI"}, {Format::Mp3, "CheckMP3"}, {Format::Mkv, "CheckMKV"},
          {Format::Mp4, "CheckMP4"}}},
        {FormatGroup::Archives, StringId::CAPTION_FORMATS_ARCHIVES, "CheckBoxArchives",
         {{Format::Zip, "CheckZIP"}, {Format::SevenZip, "Check7Z"}}},
        {FormatGroup::Other, StringId::CAPTION_OTHER_FORMATS, "CheckBoxOther",
         {{Format::Html, "CheckHTML"}, {Format::Xml, "CheckXML"}, {Format::Php, "CheckPHP"}}},
    };
    return groups;
}

// The size combo's last item; only this item shows the custom range panel, and the constructor
// fills items 0 through 4 from SizeItemText.
constexpr int kCustomSizeItem = 4;
// Which edit moved last, passed to CorrectSizeRange as its second argument; 0 until either edit
// has changed.
constexpr int kRangeEndChanged = 1;
constexpr int kRangeStartChanged = 2;

}  // namespace

// Replaces the tristate cycle: Checked goes to Unchecked, and both Unchecked and PartiallyChecked
// go to Checked, so a click never makes the box grey; only MemberClicked sets the partial state.
void GroupCheckBox::nextCheckState() {
    setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

OptionsPage::OptionsPage(QWidget* parent)
    : PageFrame(u"PageOptions"_s, u"LabelOptions"_s, u"Выберите опции для сканирования"_s, parent) {
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(12);
    int column = 0;
    for (const GroupLayout& layout : Groups()) {
        // Groups and formats index groups_, members_ and boxes_ by enum value, so those arrays
        // follow the enum order, not the display order.
        const auto g = static_cast<size_t>(layout.group);
        auto* frame = new QFrame(this);
        SetSkinSection(frame, u"PANEL"_s);
        auto* box = new QVBoxLayout(frame);
        box->setContentsMargins(14, 10, 14, 12);
        box->setSpacing(6);
        auto* group = new GroupCheckBox(Str(layout.caption), frame);
        group->setObjectName(QString::fromLatin1(layout.name));
        group->setAccessibleName(group->text());
        group->setTristate(true);
        // Set before the stateChanged connection below, so building the page does not run
        // GroupClicked; each member is likewise checked before its toggled connection.
        group->setCheckState(Qt::Checked);
        SetSkinSection(group, u"CHECKBOX_GROUP"_s);
        groups_[g] = group;
        box->addWidget(group);
        for (const auto& [format, name] : layout.members) {
            auto* check = new QCheckBox(FormatCaption(format), frame);
            check->setObjectName(QString::fromLatin1(name));
            check->setAccessibleName(check->text());
            check->setChecked(true);
            boxes_[static_cast<size_t>(format)] = check;
            members_[g].push_back(format);
            // toggled, not clicked: a screen reader's toggle action changes
            // the state without a click. Changes made here are guarded.
            connect(check, &QCheckBox::toggled, this, [this, group = layout.group] { MemberClicked(group); });
            box->addWidget(check);
        }
        box->addStretch();
        connect(group, &QCheckBox::stateChanged, this, [this, group = layout.group] { GroupClicked(group); });
        // One column per group, all on grid row 0.
        grid->addWidget(frame, 0, column++);
    }
    Body()->addLayout(grid);

    // Size choice.
    auto* sizeFrame = new QFrame(this);
    sizeFrame->setObjectName(u"GroupBoxFileSize"_s);
    SetSkinSection(sizeFrame, u"PANEL"_s);
    auto* sizeRow = new QHBoxLayout(sizeFrame);
    sizeRow->setContentsMargins(14, 10, 14, 10);
    auto* sizeLabel = MakeLabel(u"LabelFileSize"_s, u"Размер файлов:"_s, nullptr, sizeFrame);
    sizeRow->addWidget(sizeLabel);
    sizeBox_ = new QComboBox(sizeFrame);
    sizeBox_->setObjectName(u"ComboBoxFileSize"_s);
    sizeBox_->setAccessibleName(u"Размер файлов"_s);
    // Five items, 0 through kCustomSizeItem; Retranslate later walks the same count.
    for (int item = 0; item <= kCustomSizeItem; ++item) sizeBox_->addItem(SizeItemText(item));
    sizeLabel->setBuddy(sizeBox_);
    sizeRow->addWidget(sizeBox_);

    rangePanel_ = new QWidget(sizeFrame);
    rangePanel_->setObjectName(u"PanelFileSize"_s);
    auto* range = new QHBoxLayout(rangePanel_);
    range->setContentsMargins(10, 0, 0, 0);
    // Each spin edit takes values from 0 to 999999; the unit is chosen separately in unitBox_.
    auto makeSpin = [this](const QString& name, const QString& accessible, int value) {
        auto* spin = new TsIntSpinEdit(rangePanel_);
        spin->setObjectName(name);
        spin->setAccessibleName(accessible);
        spin->SetMinValue(0);
        spin->SetMaxValue(999999);
        spin->SetValue(value);
        spin->setMinimumWidth(90);
        return spin;
    };
    // Start 1 and end 2 are the same defaults Enter restores.
    start_ = makeSpin(u"SpinEditStart"_s, u"Размер от"_s, 1);
    end_ = makeSpin(u"SpinEditEnd"_s, u"Размер до"_s, 2);
    unitBox_ = new QComboBox(rangePanel_);
    unitBox_->setObjectName(u"ComboBoxFileSizeValue"_s);
    unitBox_->setAccessibleName(u"Единица размера"_s);
    // Three units, indices 0 to 2, as Size reports them through unitItem.
    for (int unit = 0; unit < 3; ++unit) unitBox_->addItem(SizeUnitText(unit));
    range->addWidget(MakeLabel(u"LabelFrom"_s, u"от"_s, nullptr, rangePanel_));
    range->addWidget(start_);
    range->addWidget(MakeLabel(u"LabelTo"_s, u"до"_s, nullptr, rangePanel_));
    range->addWidget(end_);
    range->addWidget(unitBox_);
    rangePanel_->setVisible(false);
    sizeRow->addWidget(rangePanel_);
    sizeRow->addStretch();
    Body()->addWidget(sizeFrame);
    Body()->addStretch();

    // Single shot and restarted on every change, so the range is corrected 300 ms after the last
    // edit rather than after each one.
    rangeTimer_ = new QTimer(this);
    rangeTimer_->setObjectName(u"TimerFilterMAXMinFix"_s);
    rangeTimer_->setInterval(300);
    rangeTimer_->setSingleShot(true);
    connect(rangeTimer_, &QTimer::timeout, this, &OptionsPage::CorrectRange);
    connect(end_, &TsIntSpinEdit::ValueChanged, this, [this] { RangeChanged(kRangeEndChanged); });
    connect(start_, &TsIntSpinEdit::ValueChanged, this, [this] { RangeChanged(kRangeStartChanged); });
    // The panel starts hidden because item 0 is current after filling the combo.
    connect(sizeBox_, &QComboBox::currentIndexChanged, this,
            [this](int item) { rangePanel_->setVisible(item == kCustomSizeItem); });
}

// changing_ keeps the members' toggled signals from running MemberClicked while this loop sets
// them; otherwise the group would be recomputed from a half-updated set and its stateChanged would
// come back here.
void OptionsPage::GroupClicked(FormatGroup group) {
    if (changing_) return;
    changing_ = true;
    const auto g = static_cast<size_t>(group);
    const bool on = groups_[g]->checkState() == Qt::Checked;
    // Example: with all seven image boxes checked, a click makes the group Unchecked, on is false
    // and all seven are cleared.
    for (Format f : members_[g]) boxes_[static_cast<size_t>(f)]->setChecked(on);
    changing_ = false;
}

// Runs on each member toggle and from SetFormats; changing_ stops the group's stateChanged from
// reaching GroupClicked, which would force every member to the group's new state.
void OptionsPage::MemberClicked(FormatGroup group) {
    if (changing_) return;
    changing_ = true;
    const auto g = static_cast<size_t>(group);
    int checked = 0;
    for (Format f : members_[g]) checked += boxes_[static_cast<size_t>(f)]->isChecked() ? 1 : 0;
    static constexpr Qt::CheckState kStates[] = {Qt::Unchecked, Qt::PartiallyChecked, Qt::Checked};
    // GroupCheckState turns the checked count and the group size into an index into kStates, so
    // its result must lie in 0..2.
    groups_[g]->setCheckState(kStates[GroupCheckState(checked, static_cast<int>(members_[g].size()))]);
    changing_ = false;
}

// Only the latest edit is remembered: changing start and then end within 300 ms corrects as if
// only end had changed.
void OptionsPage::RangeChanged(int which) {
    lastRangeChange_ = which;
    rangeTimer_->start();
}

void OptionsPage::CorrectRange() {
    const SizeRange corrected = CorrectSizeRange({start_->Value(), end_->Value()}, lastRangeChange_);
    // Blocked so that writing the corrected values emits no ValueChanged, which would restart the
    // timer and correct again.
    const QSignalBlocker blockStart(start_);
    const QSignalBlocker blockEnd(end_);
    start_->SetValue(corrected.start);
    end_->SetValue(corrected.end);
}

void OptionsPage::Retranslate() {
    for (const GroupLayout& layout : Groups()) {
        GroupCheckBox* group = groups_[static_cast<size_t>(layout.group)];
        group->setText(Str(layout.caption));
        group->setAccessibleName(group->text());
    }
    // Counts come from the constructor, five sizes and three units; only group captions and combo
    // items are refreshed here.
    for (int item = 0; item < sizeBox_->count(); ++item) sizeBox_->setItemText(item, SizeItemText(item));
    for (int unit = 0; unit < unitBox_->count(); ++unit) unitBox_->setItemText(unit, SizeUnitText(unit));
}

FormatChoices OptionsPage::Formats() const {
    FormatChoices formats;
    // Reads every format from 0 to kFormatCount-1, so each must have a check box in Groups();
    // boxes_ starts all null.
    for (int f = 0; f < kFormatCount; ++f) formats.Set(static_cast<Format>(f), boxes_[static_cast<size_t>(f)]->isChecked());
    return formats;
}

void OptionsPage::SetFormats(const FormatChoices& formats) {
    for (int f = 0; f < kFormatCount; ++f) boxes_[static_cast<size_t>(f)]->setChecked(formats[static_cast<Format>(f)]);
    // Resyncs every group box even where no member changed, since toggled, and with it
    // MemberClicked, fires only on a real state change.
    for (int g = 0; g < kFormatGroupCount; ++g) MemberClicked(static_cast<FormatGroup>(g));
}

SizeChoice OptionsPage::Size() {
    SizeChoice size;
    size.item = sizeBox_->currentIndex();
    size.start = start_->Value();
    size.end = end_->Value();
    size.unitItem = unitBox_->currentIndex();
    return size;
}

// Leaves a custom range as the user typed it; otherwise the edits go back to 1..2 with signals
// blocked, so no correction is queued.
void OptionsPage::Enter() {
    if (sizeBox_->currentIndex() == kCustomSizeItem) return;
    const QSignalBlocker blockStart(start_);
    const QSignalBlocker blockEnd(end_);
    start_->SetValue(1);
    end_->SetValue(2);
}

}  // namespace vormand::app
