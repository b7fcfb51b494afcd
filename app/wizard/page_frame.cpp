// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/wizard/page_frame.h"

#include "app/controls/skin.h"

namespace vormand::app {

// The title keeps its natural height at the top; the body layout gets stretch factor 1 and takes
// all remaining height.
PageFrame::PageFrame(const QString& name, const QString& titleName, const QString& title, QWidget* parent)
    : QWidget(parent) {
    setObjectName(name);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 18, 40, 8);
    layout->setSpacing(14);
    title_ = MakeLabel(titleName, title, "TITLE", this);
    title_->setAlignment(Qt::AlignHCenter);
    title_->setWordWrap(true);
    layout->addWidget(title_);
    body_ = new QVBoxLayout;
    body_->setSpacing(10);
    layout->addLayout(body_, 1);
}

// With a null skin the label gets no skin section; the new label is parented to parent.
QLabel* MakeLabel(const QString& name, const QString& text, const char* skin, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    if (skin) SetSkinSection(label, QString::fromLatin1(skin));
    return label;
}

}  // namespace vormand::app
