// SPDX-License-Identifier: GPL-3.0-or-later
// Work off the owner's thread, the one way core runs any: a BackgroundWork
// runs the jobs posted to it one after another on a thread of its own
// (started with the first job, kept until the work goes). Each job has a
// cancel flag and hands what it found to the owner's thread, from that
// thread's event loop; whatever is handed over is dropped once the owner or
// the work is gone.
//
// Destroying the work cancels its jobs and, by default, waits for them, so
// a job may use its owner's members (declare the work after them). A job
// that holds everything it touches may instead be let go: the destructor
// returns at once and the thread is joined once the job ends, at program
// exit at the latest.
#pragma once

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace vormand {

namespace detail {
struct WorkState;
}

// What a running job sees of its work; valid while the job runs.
class JobContext {
public:
    bool Cancelled() const { return cancel_.load(); }
    // For code that polls a flag of its own.
    const std::atomic<bool>& CancelFlag() const { return cancel_; }
    // Runs fn on the owner's thread, from its event loop, unless the owner
    // or the work is gone by then. Never blocks; from any thread.
    void Deliver(std::function<void()> fn) const;
    // Like Deliver, but only once the job has returned and the work no
    // longer counts it as busy.
    void DeliverWhenDone(std::function<void()> fn) const { whenDone_ = std::move(fn); }

private:
    friend struct detail::WorkState;
    JobContext(detail::WorkState& state, const std::atomic<bool>& cancel) : state_(state), cancel_(cancel) {}

    detail::WorkState& state_;
    const std::atomic<bool>& cancel_;
    mutable std::function<void()> whenDone_;
};

class BackgroundWork {
public:
    enum class AtEnd {
        Wait,   // the destructor waits for every job posted
        LetGo,  // the destructor returns at once; the jobs finish on their own
    };

    // owner: where deliveries run (its thread); null when nothing is
    // delivered, as for work watched from a polling loop. Usually the work
    // is the owner's member, declared after what its jobs use. threadName
    // shows in debuggers (15 characters at most).
    explicit BackgroundWork(QObject* owner = nullptr, AtEnd atEnd = AtEnd::Wait, const char* threadName = nullptr);
    // Cancels every job; jobs already posted still run (each may look at
    // its flag), then the thread is joined or let go.
    ~BackgroundWork();
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    using Job = std::function<void(const JobContext&)>;
    // Post, Cancel and the destructor belong to one thread, the owner's.
    void Post(Job job);
    // Runs body as a job; its value, if it has one, goes to done on the
    // owner's thread once the job has returned.
    template <typename Body, typename Done>
    void Post(Body body, Done done);
    // Raises the flag of every job queued or running; a job posted later
    // starts with its own flag down.
    void Cancel();
    // A job is queued or running.
    bool Busy() const;
    // Waits until no job is queued or running, at most ms; false on time-out.
    bool WaitIdle(int ms) const;
    void WaitIdle() const;

    // Joins the threads of work let go: their jobs were cancelled and end
    // soon. Runs by itself at program exit.
    static void JoinLetGo();
    // Registers one more exit handler joining them. Exit handlers run
    // newest first: called right after a library the jobs use registered
    // its clean-up, the threads are joined before that clean-up runs.
    static void JoinLetGoAtExit();

private:
    std::shared_ptr<detail::WorkState> state_;
    AtEnd atEnd_;
};

template <typename Body, typename Done>
void BackgroundWork::Post(Body body, Done done) {
    Post([body = std::move(body), done = std::move(done)](const JobContext& job) mutable {
        if constexpr (std::is_void_v<std::invoke_result_t<Body&, const JobContext&>>) {
            body(job);
            job.DeliverWhenDone(std::move(done));
        } else {
            job.DeliverWhenDone([done = std::move(done), value = body(job)]() mutable { done(std::move(value)); });
        }
    });
}

}  // namespace vormand
