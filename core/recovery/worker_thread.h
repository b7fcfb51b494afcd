// SPDX-License-Identifier: GPL-3.0-or-later
// A worker thread of the scan or the restore: runs one body, then raises its
// terminated flag; joining frees it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace vormand {

class WorkerThread {
public:
    explicit WorkerThread(std::function<void()> body);
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    bool Terminated() const { return terminated_.load(); }
    // Only raises the flag: the body decides itself when to look at it.
    void Terminate() { terminated_.store(true); }
    // True once the body has returned (or thrown).
    bool Finished() const;
    // Waits until the body has returned or ms passed.
    void WaitFor(int ms) const;
    void Join();

private:
    std::atomic<bool> terminated_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable finishedSignal_;
    bool finished_ = false;
    std::thread thread_;
};

}  // namespace vormand
