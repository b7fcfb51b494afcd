// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/controls/skin.h"
#include "app/wizard/pages.h"

#include "app/controls/button_ex.h"
#include "core/texts/string_table.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>

namespace vormand::app {

using namespace Qt::StringLiterals;

namespace {

// The welcome picture: a card with a magnifier over it.
QPixmap WelcomePicture() {
    // Painted rather than loaded, into a transparent 220 by 170 pixmap, the size the welcome
    // button's icon is given so it shows unscaled.
    QPixmap picture(220, 170);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2f, 0x7d, 0xd1));
    p.drawPolygon(QPolygonF({{40, 20}, {130, 20}, {160, 50}, {160, 150}, {40, 150}}));
    p.setBrush(QColor(0xf2, 0xc1, 0x4e));
    // Five bars 18 pixels apart from x 52, so the last spans x 124 to 134.
    for (int i = 0; i < 5; ++i) p.drawRect(QRectF(52 + i * 18, 30, 10, 28));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0xf0, 0x8a, 0x24), 10, Qt::SolidLine, Qt::RoundCap));
    // A lens of radius 34 centred at 150,100 and a handle from 175,125 outward, both drawn with
    // the round-capped 10 pixel pen.
    p.drawEllipse(QPointF(150, 100), 34, 34);
    p.drawLine(QPointF(175, 125), QPointF(205, 155));
    return picture;
}

}  // namespace

WelcomePage::WelcomePage(QWidget* parent)
    : PageFrame(u"PageWelcome"_s, u"LabelWelcome"_s, u"Добро пожаловать в ВОРМАНД"_s, parent) {
    SetSkinSection(Title(), u"TITLE"_s);
    auto* text = MakeLabel(u"LabelWelcomeText"_s,
                           u"Программа найдёт и восстановит удалённые фотографии, документы, видео и музыку "
                           u"с карт памяти, флешек и жёстких дисков.\nНажмите «ДАЛЕЕ», чтобы выбрать диск."_s,
                           "SUBTITLE", this);
    text->setAlignment(Qt::AlignHCenter);
    text->setWordWrap(true);
    Body()->addWidget(text);
    // The picture is itself a flat button so it can take focus and a click; the style sheet
    // removes its border and background except for a focus outline.
    start_ = new QPushButton(this);
    start_->setObjectName(u"ImageFirstScreen"_s);
    start_->setAccessibleName(u"Начать"_s);
    start_->setIcon(WelcomePicture());
    start_->setIconSize(QSize(220, 170));
    start_->setFlat(true);
    start_->setCursor(Qt::PointingHandCursor);
    start_->setStyleSheet(u"QPushButton { border: none; background: transparent; }"
                          u"QPushButton:focus { border: 2px solid #2f6fde; border-radius: 8px; }"_s);

    // Stretch 1 gives the picture the height left below the text, and it sits centred in it.
    Body()->addWidget(start_, 1, Qt::AlignCenter);
}

ModePage::ModePage(QWidget* parent)
    : PageFrame(u"PageMode"_s, u"LabelMode"_s, u"Выберите режим сканирования"_s, parent) {
    panel_ = new QWidget(this);
    panel_->setObjectName(u"PanelModeButtons"_s);
    auto* column = new QVBoxLayout(panel_);
    column->setSpacing(18);
    // Each mode button is a command link whose note also serves as its accessible description, at
    // least 560 by 110 pixels.
    auto makeButton = [this](const QString& name, const QString& caption, const QString& note) {
        auto* button = new TsButtonEx(caption, panel_);
        button->setObjectName(name);
        button->SetStyle(TsButtonEx::kCommandLink);
        button->SetCommandLinkHint(note);
        button->setAccessibleName(caption);
        button->setAccessibleDescription(note);
        button->setMinimumSize(560, 110);
        SetSkinSection(button, u"COMMAND_LINK"_s);
        button->setCursor(Qt::PointingHandCursor);
        return button;
    };
    fast_ = makeButton(u"ButtonSearchFastMode"_s, u"Быстрый поиск"_s,
                       u"Экспресс-сканирование диска. Возможно, будут обнаружены не все файлы."_s);
    full_ = makeButton(u"ButtonSearchFullMode"_s, u"Расширенный поиск"_s,
                       u"Глубокий поиск файлов методом последовательного сканирования диска."_s);
    static_cast<TsButtonEx*>(fast_)->SetImages({SkinPicture(u"mode-fast"_s, QSize(48, 48), 2.0)});
    static_cast<TsButtonEx*>(fast_)->SetImageIndex(0);
    static_cast<TsButtonEx*>(full_)->SetImages({SkinPicture(u"mode-full"_s, QSize(48, 48), 2.0)});
    static_cast<TsButtonEx*>(full_)->SetImageIndex(0);
    column->addWidget(fast_);
    column->addWidget(full_);
    Body()->addStretch();
    Body()->addWidget(panel_, 0, Qt::AlignHCenter);
    Body()->addStretch();
}

ProgressPage::ProgressPage(const QString& name, const QString& titleName, const QString& title,
                           const QString& gaugeName, QWidget* parent)
    : PageFrame(name, titleName, title, parent) {
    // Stretch 1 above and 2 below the content places it about a third of the way down the free
    // height.
    Body()->addStretch(1);
    // The same picture as on the welcome page: the card under the magnifier.
    auto* picture = new QLabel(this);
    picture->setObjectName(name + u"Picture"_s);
    // Scaled from 220x170 to 132x102, both with a ratio of about 1.29, so KeepAspectRatio fills
    // the target exactly.
    picture->setPixmap(WelcomePicture().scaled(132, 102, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    picture->setAlignment(Qt::AlignCenter);
    Body()->addWidget(picture);
    Body()->addSpacing(18);
    gauge_ = new QProgressBar(this);
    gauge_->setObjectName(gaugeName);
    gauge_->setAccessibleName(title);
    // With a range of 0 to 100, SetProgress takes its value as a percentage.
    gauge_->setRange(0, 100);
    gauge_->setValue(0);
    gauge_->setMinimumHeight(26);
    Body()->addWidget(gauge_);
    auto* times = new QHBoxLayout;
    // Named after the page, so two progress pages get distinct names: a page named X gets XElapsed
    // and XRemaining.
    elapsed_ = MakeLabel(name + u"Elapsed"_s, QString(), "HINT", this);
    remaining_ = MakeLabel(name + u"Remaining"_s, QString(), "HINT", this);
    remaining_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    times->addWidget(elapsed_);
    times->addStretch();
    times->addWidget(remaining_);
    Body()->addLayout(times);
    notice_ = MakeLabel(u"PanelWaitSorting"_s, Str(StringId::CAPTION_PLEASE_WAIT), "HINT", this);
    notice_->setAlignment(Qt::AlignCenter);
    // Hidden until shown from outside; Retranslate refreshes only this text.
    notice_->setVisible(false);
    Body()->addWidget(notice_);
    Body()->addStretch(2);
}

void ProgressPage::SetProgress(int percent, const QString& elapsed, const QString& remaining) {
    gauge_->setValue(percent);
    elapsed_->setText(elapsed);
    remaining_->setText(remaining);
}

// Empty time texts clear both labels along with the gauge.
void ProgressPage::Reset() { SetProgress(0, QString(), QString()); }

void ProgressPage::Retranslate() { notice_->setText(Str(StringId::CAPTION_PLEASE_WAIT)); }

TargetPage::TargetPage(QWidget* parent)
    : PageFrame(u"PageSelectPath"_s, u"LabelSelectPath"_s, u"Выберите вариант восстановления файлов"_s, parent) {
    // The three captions map to target numbers 1 to 3, used both in the names ButtonPath1 to
    // ButtonPath3 and in targetChosen.
    const QString captions[3] = {u"Восстановить и сохранить в папку"_s,
                                 u"Восстановить и записать на диск (CD или DVD)"_s,
                                 u"Восстановить и отправить по FTP"_s};
    Body()->addStretch();
    for (int i = 0; i < 3; ++i) {
        auto* button = new QPushButton(captions[i], this);
        button->setObjectName(u"ButtonPath"_s + QString::number(i + 1));
        button->setAccessibleName(captions[i]);
        // Plain buttons, the chosen one marked by a property: a checkable one
        // reads as a check box to assistive tools, whose toggle action
        // would change the mark without choosing the target.
        // The skin's minimum height would win over a plain minimum size.
        button->setStyleSheet(u"QPushButton { min-height: 58px; min-width: 540px; padding: 0 22px;"
                              u" font-size: 11pt; text-align: left; }"
                              u"QPushButton[chosen=\"true\"] { border: 2px solid #2f6fde; background: #e6eefc; }"_s);
        button->setCursor(Qt::PointingHandCursor);
        buttons_[i] = button;
        Body()->addWidget(button, 0, Qt::AlignHCenter);
        // Marks the button before emitting, so a receiver of targetChosen already sees the chosen
        // target marked.
        connect(button, &QPushButton::clicked, this, [this, i] {
            Press(i + 1);
            emit targetChosen(i + 1);
        });
    }
    Body()->addStretch();
}

// Marks button target-1 and clears the others; a number outside 1..3 clears all. A style sheet's
// property selector is applied only when the widget is polished, so each changed button is
// unpolished and polished again, and unchanged ones are skipped.
void TargetPage::Press(int target) {
    for (int i = 0; i < 3; ++i) {
        const bool chosen = i + 1 == target;
        if (buttons_[i]->property("chosen").toBool() == chosen) continue;
        buttons_[i]->setProperty("chosen", chosen);
        buttons_[i]->style()->unpolish(buttons_[i]);
        buttons_[i]->style()->polish(buttons_[i]);
    }
}

FinalPage::FinalPage(QWidget* parent)
    : PageFrame(u"PageFinal"_s, u"LabelFinal"_s, u"Восстановление завершено"_s, parent) {
    Body()->addStretch(1);
    result_ = MakeLabel(u"LabelResult"_s, QString(), "SUBTITLE", this);
    result_->setAlignment(Qt::AlignCenter);
    result_->setWordWrap(true);
    Body()->addWidget(result_);
    // The button's text comes from the string table, while the page title is fixed text.
    open_ = new QPushButton(Str(StringId::CAPTION_FINAL_OPEN_FOLDER), this);
    open_->setObjectName(u"ButtonOpenFolder"_s);
    open_->setAccessibleName(open_->text());
    open_->setMinimumSize(320, 48);
    SetSkinSection(open_, u"BUTTON_ACCENT"_s);
    Body()->addWidget(open_, 0, Qt::AlignHCenter);
    Body()->addStretch(2);
}

}  // namespace vormand::app
