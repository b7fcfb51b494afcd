// SPDX-License-Identifier: GPL-3.0-or-later
// A scan driven from a Qt event loop: Start returns at once, the engine and
// the reading of its records run on a worker thread, progress arrives every
// 500 ms from a timer on the owner's thread, and finished says what follows.
// No nested event loop, no polling by the caller.
#pragma once

#include "core/recovery/scan.h"
#include "core/support/background_work.h"

#include <QObject>
#include <QTimer>

namespace vormand {

class ScanSession : public QObject {
    Q_OBJECT

public:
    explicit ScanSession(QObject* parent = nullptr);
    // Cancels a running scan and waits for its worker.
    ~ScanSession() override;

    // Starts a scan (or a refilter of the open handle). False, and nothing
    // started, while another scan runs. Every accepted Start ends in exactly
    // one finished signal, delivered from the event loop. Start empties the
    // catalogue at once, so views showing its rows are emptied first.
    bool Start(const ScanRequest& request);
    // Asks the running scan to stop; finished(Cancelled) follows once the
    // engine has returned (a fast scan ends its listing first).
    void Cancel();
    bool IsRunning() const { return running_; }

    // The catalogue, the open engine handle and the scan's figures. Between
    // scans only: a scan replaces the catalogue when it finishes.
    ScanController& controller() { return controller_; }
    Catalogue& catalogue() { return controller_.catalogue(); }
    // Empties the catalogue and closes the handle (back to the drive page).
    void CloseEngine();

Q_SIGNALS:
    // The gauge in per cent and the elapsed/remaining labels.
    void progress(int percent, const vormand::TimeLabels& labels);
    // The engine is done and its records are being read: the waiting
    // overlay is due when foundCount is above 50.
    void loading(int foundCount);
    void finished(const vormand::ScanOutcome& outcome);

private:
    void Tick();
    void WorkerDone();
    void Finish(const ScanOutcome& outcome);

    ScanController controller_;
    QTimer timer_;
    bool running_ = false;
    BackgroundWork work_{this};  // last: waited for before what its job uses goes
};

}  // namespace vormand
