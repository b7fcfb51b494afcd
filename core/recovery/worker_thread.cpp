// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recovery/worker_thread.h"

#include <chrono>

namespace vormand {

WorkerThread::WorkerThread(std::function<void()> body) {
    // The thread starts in the constructor and captures this; the destructor's Join keeps the
    // object alive until the body has ended.
    thread_ = std::thread([this, body = std::move(body)] {
        try {
            body();
        } catch (...) {
            // The worker's result says what happened; nothing escapes the thread.
        }
        // Raised even without Terminate, so a caller polling Terminated also sees the end;
        // finished_ is set under the mutex so WaitFor cannot miss the notify.
        terminated_.store(true);
        std::lock_guard lock(mutex_);
        finished_ = true;
        finishedSignal_.notify_all();
    });
}

WorkerThread::~WorkerThread() { Join(); }

bool WorkerThread::Finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

void WorkerThread::WaitFor(int ms) const {
    std::unique_lock lock(mutex_);
    finishedSignal_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return finished_; });
}

void WorkerThread::Join() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace vormand
