// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recovery/scan_session.h"

namespace vormand {

namespace {
// Interval of the timer that calls Tick while the worker runs.
constexpr int kProgressMs = 500;
}

ScanSession::ScanSession(QObject* parent) : QObject(parent) {
    timer_.setInterval(kProgressMs);
    connect(&timer_, &QTimer::timeout, this, &ScanSession::Tick);
}

ScanSession::~ScanSession() {
    timer_.stop();
    controller_.CancelScan();
    // Waits for the worker, so its job never touches this session after destruction.
    work_.WaitIdle();
}

bool ScanSession::Start(const ScanRequest& request) {
    // One scan at a time; a second Start while running is refused.
    if (running_) return false;
    running_ = true;
    if (std::optional<ScanOutcome> early = controller_.Begin(request)) {
        // Queued, so finished arrives only after Start has returned true, just as it does after a
        // worker run.
        QMetaObject::invokeMethod(this, [this, outcome = *early] { Finish(outcome); }, Qt::QueuedConnection);
        return true;
    }
    work_.Post(
        [this](const JobContext& job) {
            controller_.RunOnWorker([this, &job](int foundCount) {
                // The count goes through job.Deliver before the loading signal is emitted.
                job.Deliver([this, foundCount] { Q_EMIT loading(foundCount); });
            });
        },
        [this] { WorkerDone(); });
    // A refilter needs no gauge, so no timer is started.
    if (!request.refilter) {
        // The fast scan's gauge moves at once, as the poll loop's first round did.
        if (request.mode == ScanMode::Fast) Tick();
        timer_.start();
    }
    return true;
}

void ScanSession::Cancel() {
    if (running_) controller_.CancelScan();
}

void ScanSession::CloseEngine() {
    // Closing is refused while a worker may still use the engine.
    if (running_) return;
    controller_.CloseEngine();
}

void ScanSession::Tick() {
    if (!running_) return;
    const int percent = controller_.TickProgress();
    Q_EMIT progress(percent, controller_.Labels());
}

void ScanSession::WorkerDone() {
    timer_.stop();
    const ScanOutcome outcome = controller_.Complete();
    // As in RunScan, a cancelled or unopened scan gets no final 100 per cent.
    if (!outcome.request.refilter && outcome.end != ScanEnd::Cancelled && outcome.end != ScanEnd::CannotOpen)
        Q_EMIT progress(100, controller_.Labels());
    Finish(outcome);
}

void ScanSession::Finish(const ScanOutcome& outcome) {
    // Cleared before emitting, so a slot connected to finished may start the next scan.
    running_ = false;
    Q_EMIT finished(outcome);
}

}  // namespace vormand
