// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/tour/bench_probe.h"

#include "app/wizard/main_window.h"
#include "app/wizard/pages.h"

#include <QEvent>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <ctime>
#include <unistd.h>

namespace vormand::app {

namespace {
constexpr int kTickMs = 5;
}

double MillisecondsSinceProcessStart() {
    // Field 22 of /proc/self/stat: start time in clock ticks since boot.
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0) return -1;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    if (fields.size() < 20) return -1;
    const double startSeconds = fields.at(19).toDouble() / double(sysconf(_SC_CLK_TCK));
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return (double(now.tv_sec) + double(now.tv_nsec) / 1e9 - startSeconds) * 1000.0;
}

FirstPaintProbe::FirstPaintProbe(MainWindow& window) : QObject(&window), window_(window) {
    window_.installEventFilter(this);
}

bool FirstPaintProbe::eventFilter(QObject* watched, QEvent* event) {
    if (!seen_ && watched == &window_ && event->type() == QEvent::Paint) {
        seen_ = true;
        // Measured once the paint has been handled and flushed.
        QTimer::singleShot(0, this, [this] { emit painted(MillisecondsSinceProcessStart()); });
    }
    return false;
}

ScanGapProbe::ScanGapProbe(MainWindow& window, int seconds) : QObject(&window), window_(window), seconds_(seconds) {
    ticker_.setTimerType(Qt::PreciseTimer);
    ticker_.setInterval(kTickMs);
    connect(&ticker_, &QTimer::timeout, this, &ScanGapProbe::Turn);
}

void ScanGapProbe::Start() {
    // Drive page -> mode page -> full scan -> options page -> the scan.
    window_.NextButton()->click();
    window_.Mode()->FullButton()->click();
    window_.NextButton()->click();
    clock_.start();
    ticker_.start();
}

void ScanGapProbe::Turn() {
    const qint64 now = clock_.nsecsElapsed();
    timespec cpu{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    const double cpuMs = double(cpu.tv_sec) * 1e3 + double(cpu.tv_nsec) / 1e6;
    if (lastNs_ >= 0) {
        const double gap = double(now - lastNs_) / 1e6;
        gapsMs_.push_back(gap);
        if (gap > maxGapMs_) {
            maxGapMs_ = gap;
            maxGapCpuMs_ = cpuMs - lastCpuMs_;
        }
    }
    lastNs_ = now;
    lastCpuMs_ = cpuMs;
    // Repaints keep coming while the scan runs, as a user moving the window
    // or the mouse over it causes them: a whole-window repaint every 50 ms.
    if (gapsMs_.size() % 10 == 0) window_.update();
    if (now / 1000000 >= qint64(seconds_) * 1000 || !window_.ScanRunning()) Finish();
}

void ScanGapProbe::Finish() {
    ticker_.stop();
    std::vector<double> sorted = gapsMs_;
    std::sort(sorted.begin(), sorted.end());
    const double maxGap = sorted.empty() ? 0 : sorted.back();
    const double p99 = sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
    emit measured(maxGap, p99, maxGapCpuMs_, int(gapsMs_.size()), window_.ScanProgress()->Gauge()->value());
}

}  // namespace vormand::app
