// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/texts/time_texts.h"

#include <cmath>

namespace vormand {

// A negative time shows as 0:00:00. Example: 3,725,000 ms gives "1:02:05"; 90,000,000 ms gives
// "25:00:00".
QString MsToClockText(qint64 ms) {
    if (ms < 0) ms = 0;
    const qint64 hours = ms / 3600000;
    const qint64 minutes = (ms / 60000) % 60;
    const qint64 seconds = (ms / 1000) % 60;
    return QStringLiteral("%1:%2:%3")
        .arg(hours)
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'));
}

void TimeLabels::Reset() {
    estimateTick_ = 0;
    estimateTickSet_ = false;
    elapsedMs_ = 0;
    remainingMs_ = -1;
    elapsedText_.clear();
    remainingText_.clear();
}

// The first call only starts the five-second window, so no estimate comes before it ends.
void TimeLabels::Update(qint64 startMs, qint64 nowMs, double progress) {
    if (!estimateTickSet_) {
        estimateTick_ = nowMs;
        estimateTickSet_ = true;
    }
    elapsedMs_ = nowMs - startMs;
    elapsedText_ = elapsedCaption_ + MsToClockText(elapsedMs_);
    if (nowMs - estimateTick_ > 5000) {
        if (progress > 0) {
            // The total time is extrapolated from the fraction done. Example: 60,000 ms at
            // progress 0.25 gives 240,000 total and 180,000 remaining, shown as "0:03:00".
            const double total = std::round(static_cast<double>(elapsedMs_) / progress);
            remainingMs_ = static_cast<qint64>(total) - elapsedMs_;
            if (remainingMs_ < 0) remainingMs_ = 0;
            remainingText_ = remainingCaption_ + MsToClockText(remainingMs_);
        }
        // Moved even when progress is 0, so the next try waits another five seconds.
        estimateTick_ = nowMs;
    }
}

}  // namespace vormand
