// SPDX-License-Identifier: GPL-3.0-or-later
// Measurements of the window for bench/wizard.sh: the time from process
// start to the first painted window, and the largest gap between two turns
// of the event loop while a full scan runs on the progress page.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <vector>

namespace vormand::app {

class MainWindow;

// Milliseconds since the process started (from /proc/self/stat).
double MillisecondsSinceProcessStart();

class FirstPaintProbe : public QObject {
    Q_OBJECT
public:
    explicit FirstPaintProbe(MainWindow& window);

signals:
    // Milliseconds from process start to the end of the first paint.
    void painted(double ms);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MainWindow& window_;
    bool seen_ = false;
};

class ScanGapProbe : public QObject {
    Q_OBJECT
public:
    // Drives the window from the drive page to a full scan of its selected
    // source and measures for `seconds` (or until the scan ends).
    ScanGapProbe(MainWindow& window, int seconds);
    void Start();

signals:
    // Largest and 99th-percentile gap between timer turns, the processor
    // time the GUI thread used within the largest gap (a gap much longer
    // than that was spent waiting for a core), turns counted, the scan's
    // gauge when measuring ended.
    void measured(double maxGapMs, double p99GapMs, double maxGapCpuMs, int turns, int gauge);

private:
    void Turn();
    void Finish();

    MainWindow& window_;
    int seconds_;
    QTimer ticker_;
    QElapsedTimer clock_;
    qint64 lastNs_ = -1;
    double lastCpuMs_ = 0;
    double maxGapMs_ = 0;
    double maxGapCpuMs_ = 0;
    std::vector<double> gapsMs_;
};

}  // namespace vormand::app
