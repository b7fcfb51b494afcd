// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/wizard/button_bar.h"

#include "app/controls/skin.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QSizeGrip>

namespace vormand::app {

using namespace Qt::StringLiterals;

namespace {

// Arrow glyph of the Next and Back buttons.
QIcon ArrowIcon(bool pointsRight, bool onAccent) {
    // The arrow is asked for at 16×16 with a factor of 2.0. A null picture falls through to an
    // empty icon on the next line.
    const QPixmap arrow = SkinPicture(pointsRight ? u"arrow-right"_s : u"arrow-left"_s, QSize(16, 16), 2.0);
    if (arrow.isNull() || !onAccent) return QIcon(arrow);
    // The accent button is dark: the arrow is drawn in white on it.
    QPixmap white(arrow.size());
    // The copy keeps the arrow's pixel ratio, so both take up the same logical size in the button.
    white.setDevicePixelRatio(arrow.devicePixelRatio());
    white.fill(Qt::transparent);
    QPainter p(&white);
    p.drawPixmap(0, 0, arrow);
    // SourceIn keeps each pixel's alpha from the arrow and takes its colour from the fill. The
    // shape stays and only its colour becomes white.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(white.rect(), Qt::white);
    return QIcon(white);
}

}  // namespace

// The row reads as: stretch, third button, a 24-pixel gap, Back, Next, stretch, and then the size
// grip at the bottom right.
WizardButtonBar::WizardButtonBar(QWidget* parent) : QWidget(parent) {
    setObjectName(u"PanelDown"_s);
    setAttribute(Qt::WA_StyledBackground);
    SetSkinSection(this, u"BAR"_s);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 10, 20, 18);
    // The 1-pixel spacing leaves Back and Next almost touching.
    row->setSpacing(1);
    auto makeButton = [this](const QString& name) {
        auto* button = new QPushButton(this);
        button->setObjectName(name);
        button->setMinimumHeight(44);
        button->setCursor(Qt::PointingHandCursor);
        button->setIconSize(QSize(16, 16));
        return button;
    };
    third_ = makeButton(u"ButtonPreview"_s);
    back_ = makeButton(u"ButtonBack"_s);
    back_->setIcon(ArrowIcon(false, false));
    next_ = makeButton(u"ButtonNext"_s);
    // Next uses the accent section. That is why Render asks ArrowIcon for the white arrow on it.
    SetSkinSection(next_, u"BUTTON_ACCENT"_s);
    row->addStretch();
    row->addWidget(third_);
    row->addSpacing(24);
    row->addWidget(back_);
    row->addWidget(next_);
    row->addStretch();
    auto* grip = new QSizeGrip(this);
    grip->setObjectName(u"SizeGrip"_s);
    grip->setAccessibleName(u"Изменить размер окна"_s);
    row->addWidget(grip, 0, Qt::AlignBottom | Qt::AlignRight);
}

// Each call resets every button from bar. Captions are read through Str again each time, so a
// language change shows on the next Render.
void WizardButtonBar::Render(const ButtonBar& bar) {
    back_->setVisible(bar.backVisible);
    back_->setText(Str(StringId::CAPTION_BACK));
    back_->setAccessibleName(back_->text());
    // Back is fixed at 144 pixels; the widths of Next and the third button come from bar.
    back_->setFixedWidth(144);
    next_->setText(Str(bar.nextText));
    next_->setAccessibleName(next_->text());
    // Forward steps carry the arrow; actions (scan, cancel, restore) none.
    next_->setIcon(bar.glyphRight ? ArrowIcon(true, true) : QIcon());
    // A right-to-left layout draws the icon after the caption, so the forward arrow sits on the
    // right.
    next_->setLayoutDirection(bar.glyphRight ? Qt::RightToLeft : Qt::LeftToRight);
    next_->setEnabled(bar.nextEnabled);
    next_->setFixedWidth(bar.nextWidth);
    third_->setVisible(bar.thirdVisible);
    third_->setText(Str(bar.thirdText));
    third_->setAccessibleName(third_->text());
    third_->setFixedWidth(bar.thirdWidth);
    third_->setEnabled(bar.thirdEnabled);
}

}  // namespace vormand::app
