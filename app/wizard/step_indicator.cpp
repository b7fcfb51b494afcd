// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/wizard/step_indicator.h"

#include "app/localisation/localize_form.h"
#include "core/texts/string_table.h"
#include "core/texts/texts.h"

#include <QPainter>
#include <QPainterPath>

namespace vormand::app {

StepIndicator::StepIndicator(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PaintBoxCurrentStep"));
    setAccessibleName(QStringLiteral("Шаги мастера"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setMinimumHeight(kCircle + 4);
    // The accessible description is rebuilt on each language change, so a screen reader hears the
    // step text in the new language.
    connect(&LanguageNotifier::Instance(), &LanguageNotifier::LanguageChanged, this, &StepIndicator::Describe);
}

void StepIndicator::SetSteps(StepCircles steps) {
    // Setting the same count and current step again does nothing: there is no new description and
    // no repaint.
    if (steps.count == steps_.count && steps.current == steps_.current) return;
    steps_ = steps;
    Describe();
    update();
}

void StepIndicator::Describe() {
    // current is zero-based, so it is shown plus one: with current 1 and count 4 the text gets "2"
    // and "4".
    setAccessibleDescription(FormatText(Str(StringId::CAPTION_STEP_OF),
                                        {QString::number(steps_.current + 1), QString::number(steps_.count)}));
}

QSize StepIndicator::sizeHint() const {
    // With no steps the hint still leaves room for one circle; n circles need n-1 gaps between
    // them.
    const int n = std::max(steps_.count, 1);
    return {n * kCircle + (n - 1) * kGap, kCircle + 4};
}

void StepIndicator::paintEvent(QPaintEvent*) {
    if (steps_.count <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int n = steps_.count;
    const int total = n * kCircle + (n - 1) * kGap;
    // Centres the row: for example, 3 circles leave total = 3*kCircle + 2*kGap, and half of the
    // spare width goes to the left.
    int left = (width() - total) / 2;
    const int top = 2;
    const QColor done(0x2f, 0x9e, 0x6e);
    const QColor current(0xf0, 0x8a, 0x24);
    const QColor todo(0xc9, 0xd1, 0xdb);
    QFont font(QStringLiteral("Roboto Medium"));
    font.setPointSize(10);
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    for (int i = 0; i < n; ++i, left += kCircle + kGap) {
        // Shifted half a pixel and one pixel smaller than kCircle, so the circle fits inside its
        // kCircle slot.
        const QRectF circle(left + 0.5, top + 0.5, kCircle - 1, kCircle - 1);
        if (i + 1 < n) {
            // The joining line between this circle and the next.
            painter.setPen(QPen(i < steps_.current ? done : todo, 2));
            painter.drawLine(QPointF(circle.right() + 2, circle.center().y()),
                             QPointF(circle.right() + kGap - 1, circle.center().y()));
        }
        // Steps before current are filled green with a white tick. The current step is filled
        // orange with its one-based number. Later steps are grey rings filled white.
        if (i < steps_.current) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(done);
            painter.drawEllipse(circle);
            // A tick for a step already done.
            QPainterPath tick;
            // The tick's three points are fractions of kCircle, measured from the circle's
            // top-left corner.
            tick.moveTo(circle.left() + kCircle * 0.28, circle.top() + kCircle * 0.52);
            tick.lineTo(circle.left() + kCircle * 0.44, circle.top() + kCircle * 0.67);
            tick.lineTo(circle.left() + kCircle * 0.72, circle.top() + kCircle * 0.36);
            painter.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(tick);
        } else if (i == steps_.current) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(current);
            painter.drawEllipse(circle);
            painter.setPen(Qt::white);
            painter.drawText(circle, Qt::AlignCenter, QString::number(i + 1));
        } else {
            painter.setPen(QPen(todo, 2));
            painter.setBrush(Qt::white);
            // The ring is drawn one pixel inside the circle, so its 2-pixel pen stays within the
            // slot.
            painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
        }
    }
}

}  // namespace vormand::app
