// SPDX-License-Identifier: GPL-3.0-or-later
// The "ПРИМЕНИТЬ" / "ОТМЕНА" row at the foot of the program's dialogs.
#pragma once

#include <QHBoxLayout>
#include <QPushButton>
#include <QWidget>

#include "app/controls/skin.h"

namespace vormand::app {

// The layout and both buttons are returned so the caller can add the row and connect the buttons.
struct DialogButtons {
    QHBoxLayout* row;
    QPushButton* apply;
    QPushButton* cancel;
};

// A leading stretch pushes the buttons to the right. Apply is the default button, so Enter
// triggers it. Neither button is connected here, so the caller decides what each one does.
inline DialogButtons MakeApplyCancelRow(QWidget* dialog) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* apply = new QPushButton(QStringLiteral("ПРИМЕНИТЬ"), dialog);
    apply->setObjectName(QStringLiteral("ButtonOK"));
    apply->setDefault(true);
    SetSkinSection(apply, QStringLiteral("BUTTON_ACCENT"));
    auto* cancel = new QPushButton(QStringLiteral("ОТМЕНА"), dialog);
    cancel->setObjectName(QStringLiteral("ButtonCancel"));
    row->addWidget(apply);
    row->addWidget(cancel);
    return {row, apply, cancel};
}

}  // namespace vormand::app
