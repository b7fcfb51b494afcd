// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recovery/restore_session.h"

#include "core/texts/string_table.h"

#include <cmath>

namespace vormand {

namespace {

// Results arrive through the session's signals; the job needs no front end.
class QuietFrontEnd : public RestoreFrontEnd {};

}  // namespace

// The 500 ms timer drives Tick on the owner's thread, so progress is read from the job there and
// never signalled from the worker.
RestoreSession::RestoreSession(QObject* parent) : QObject(parent) {
    timer_.setInterval(500);
    connect(&timer_, &QTimer::timeout, this, &RestoreSession::Tick);
}

RestoreSession::~RestoreSession() {
    // Cancel comes before the wait so that the worker stops before the next file instead of making
    // the destructor wait out the whole restore.
    if (job_) job_->Cancel();
    work_.WaitIdle();
}

bool RestoreSession::Start(const RestoreRequest& request) {
    if (running_ || !request.engine || !request.catalogue) return false;
    running_ = true;
    result_ = RestoreResult();
    labels_ = TimeLabels(Str(StringId::CAPTION_LEFTTIME), Str(StringId::CAPTION_ORIENTTIME));
    clock_.start();
    // The worker gets a raw pointer: job_ is reset only in WorkerDone, the completion step posted
    // with the work, so the job outlives Run.
    job_ = std::make_unique<RestoreJob>(*request.engine, *request.catalogue, request.restFolder, request.options);
    RestoreJob* job = job_.get();
    work_.Post(
        [this, job](const JobContext&) {
            QuietFrontEnd quiet;
            result_ = job->Run(quiet);
        },
        [this] { WorkerDone(); });
    timer_.start();
    return true;
}

void RestoreSession::Cancel() {
    if (running_ && job_) job_->Cancel();
}

void RestoreSession::Tick() {
    if (!running_ || !job_) return;
    const double fraction = job_->Progress();
    labels_.Update(0, clock_.elapsed(), fraction);
    Q_EMIT progress(static_cast<int>(std::lround(fraction * 100)), labels_);
}

void RestoreSession::WorkerDone() {
    if (!running_) return;
    timer_.stop();
    // Marks a cancel that arrived after the last file, which Run itself did not see.
    job_->ApplyCancel(result_);
    // The gauge gets a final value only when the restore finished normally; a cancelled one ends
    // without it.
    if (!result_.cancelled) {
        labels_.Update(0, clock_.elapsed(), job_->Progress());
        Q_EMIT progress(static_cast<int>(std::lround(job_->Progress() * 100)), labels_);
    }
    job_.reset();
    // running_ is cleared and the result copied before the signal, so a slot connected to finished
    // may call Start again, which resets result_.
    running_ = false;
    const RestoreResult result = result_;
    Q_EMIT finished(result);
}

}  // namespace vormand
