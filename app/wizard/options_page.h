// SPDX-License-Identifier: GPL-3.0-or-later
// The options page: the format boxes in five groups (each group box
// checks or clears its members and shows grey while they differ) and the
// size choice with its custom range.
#pragma once

#include "app/wizard/page_frame.h"
#include "core/recovery/catalogue.h"

#include "app/controls/int_spin_edit.h"

#include <QCheckBox>
#include <array>
#include <vector>

class QComboBox;
class QTimer;
class QWidget;

namespace vormand::app {

// A group box's check box: grey while its members differ; a click checks
// every member, or clears them all when all were checked.
class GroupCheckBox : public QCheckBox {
    Q_OBJECT
public:
    using QCheckBox::QCheckBox;

protected:
    void nextCheckState() override;
};

class OptionsPage : public PageFrame {
    Q_OBJECT
public:
    explicit OptionsPage(QWidget* parent = nullptr);

    FormatChoices Formats() const;
    void SetFormats(const FormatChoices& formats);
    // Value() of the spin edits reads their text, so this is not const.
    SizeChoice Size();
    // Entry action: unless the custom item is chosen, the range goes back to 1..2.
    void Enter();
    // Texts from the string table again, after a language change.
    void Retranslate();

    QCheckBox* FormatBox(Format format) const { return boxes_[static_cast<size_t>(format)]; }
    GroupCheckBox* GroupBox(FormatGroup group) const { return groups_[static_cast<size_t>(group)]; }
    QComboBox* SizeBox() const { return sizeBox_; }
    QComboBox* UnitBox() const { return unitBox_; }
    TsIntSpinEdit* StartEdit() const { return start_; }
    TsIntSpinEdit* EndEdit() const { return end_; }
    QWidget* CustomRangePanel() const { return rangePanel_; }

private:
    void GroupClicked(FormatGroup group);
    void MemberClicked(FormatGroup group);
    void RangeChanged(int which);
    void CorrectRange();

    std::array<QCheckBox*, kFormatCount> boxes_{};
    std::array<GroupCheckBox*, kFormatGroupCount> groups_{};
    std::array<std::vector<Format>, kFormatGroupCount> members_;
    QComboBox* sizeBox_;
    QWidget* rangePanel_;
    TsIntSpinEdit* start_;
    TsIntSpinEdit* end_;
    QComboBox* unitBox_;
    QTimer* rangeTimer_;
    int lastRangeChange_ = 0;
    bool changing_ = false;  // ChangeEXT
};

}  // namespace vormand::app
