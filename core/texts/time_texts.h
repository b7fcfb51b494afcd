// SPDX-License-Identifier: GPL-3.0-or-later
// Elapsed and remaining time of long operations (scan, restore, upload, burn).
#pragma once

#include <QString>
#include <QtGlobal>

namespace vormand {

// "h:mm:ss": hours unpadded and not wrapped at 24.
QString MsToClockText(qint64 ms);

// The two time labels of a long operation. The remaining time is first
// estimated five seconds after the first update and then every five
// seconds; between estimates (and while progress is 0) it keeps its text.
class TimeLabels {
public:
    explicit TimeLabels(QString elapsedCaption = QString(), QString remainingCaption = QString())
        : elapsedCaption_(std::move(elapsedCaption)), remainingCaption_(std::move(remainingCaption)) {}

    // Forgets the estimate (EstimateTick := 0) and clears both texts.
    void Reset();
    // UpdateTimeLabels: nowMs and startMs from one monotonic millisecond clock.
    void Update(qint64 startMs, qint64 nowMs, double progress);

    const QString& ElapsedText() const { return elapsedText_; }
    const QString& RemainingText() const { return remainingText_; }
    qint64 ElapsedMs() const { return elapsedMs_; }
    // -1 while no estimate has been made.
    qint64 RemainingMs() const { return remainingMs_; }

private:
    QString elapsedCaption_;
    QString remainingCaption_;
    qint64 estimateTick_ = 0;
    bool estimateTickSet_ = false;
    qint64 elapsedMs_ = 0;
    qint64 remainingMs_ = -1;
    QString elapsedText_;
    QString remainingText_;
};

}  // namespace vormand
