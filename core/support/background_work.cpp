// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/support/background_work.h"

#include <QMetaObject>
#include <QObject>

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vormand {

namespace detail {

struct WorkState : std::enable_shared_from_this<WorkState> {
    struct Entry {
        BackgroundWork::Job job;
        std::shared_ptr<std::atomic<bool>> cancel;
    };

    mutable std::mutex mutex;
    std::condition_variable wake;          // a job came, or the work goes
    mutable std::condition_variable idle;  // a job ended
    QObject* owner = nullptr;  // null once the owner or the work is gone
    QMetaObject::Connection ownerGone;
    std::deque<Entry> queue;
    std::shared_ptr<std::atomic<bool>> running;  // the running job's flag
    bool closing = false;  // the work is gone: the thread ends once the queue is empty
    bool ended = false;
    std::thread thread;  // the owner's thread's alone
    std::string name;

    bool Busy() const { return !queue.empty() || running != nullptr; }

    bool Ended() const {
        const std::lock_guard lock(mutex);
        return ended;
    }

    void CancelAll() {
        for (Entry& entry : queue) entry.cancel->store(true);
        if (running) running->store(true);
    }

    void Deliver(std::function<void()> fn) {
        const std::lock_guard lock(mutex);
        if (owner == nullptr) return;
        // Asked again where it runs: the work may be gone by then. What was
        // posted to an owner that is deleted Qt drops itself.
        QMetaObject::invokeMethod(
            owner,
            [self = shared_from_this(), fn = std::move(fn)] {
                {
                    const std::lock_guard lock(self->mutex);
                    if (self->owner == nullptr) return;
                }
                fn();
            },
            Qt::QueuedConnection);
    }

    static void Run(const std::shared_ptr<WorkState>& self) {
        if (!self->name.empty()) pthread_setname_np(pthread_self(), self->name.substr(0, 15).c_str());
        for (;;) {
            Entry entry;
            {
                std::unique_lock lock(self->mutex);
                self->wake.wait(lock, [&] { return !self->queue.empty() || self->closing; });
                if (self->queue.empty()) {
                    self->ended = true;
                    return;
                }
                entry = std::move(self->queue.front());
                self->queue.pop_front();
                self->running = entry.cancel;
            }
            JobContext context(*self, *entry.cancel);
            try {
                entry.job(context);
            } catch (...) {
                // A job reports through what it delivers; nothing escapes the thread.
            }
            // What the job holds goes before the work counts as idle.
            entry.job = nullptr;
            {
                const std::lock_guard lock(self->mutex);
                self->running.reset();
            }
            self->idle.notify_all();
            if (context.whenDone_) self->Deliver(std::move(context.whenDone_));
        }
    }
};

}  // namespace detail

namespace {

// Threads of work let go by owners that are gone.
class LetGoThreads {
public:
    static LetGoThreads& Instance() {
        // Never destroyed: the joins at exit may come after static
        // destructors have started.
        static LetGoThreads* const threads = [] {
            std::atexit(&BackgroundWork::JoinLetGo);
            return new LetGoThreads;
        }();
        return *threads;
    }

    void Adopt(std::thread thread, std::shared_ptr<detail::WorkState> state) {
        std::vector<std::thread> ended;
        {
            const std::lock_guard lock(mutex_);
            for (auto it = entries_.begin(); it != entries_.end();) {
                if (it->state->Ended()) {
                    ended.push_back(std::move(it->thread));
                    it = entries_.erase(it);
                } else {
                    ++it;
                }
            }
            entries_.push_back({std::move(thread), std::move(state)});
        }
        for (std::thread& done : ended) done.join();
    }

    void JoinAll() {
        std::vector<Entry> all;
        {
            const std::lock_guard lock(mutex_);
            all.swap(entries_);
        }
        for (Entry& entry : all) entry.thread.join();
    }

private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<detail::WorkState> state;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace

void JobContext::Deliver(std::function<void()> fn) const { state_.Deliver(std::move(fn)); }

BackgroundWork::BackgroundWork(QObject* owner, AtEnd atEnd, const char* threadName)
    : state_(std::make_shared<detail::WorkState>()), atEnd_(atEnd) {
    state_->owner = owner;
    if (threadName != nullptr) state_->name = threadName;
    // Mostly the work is the owner's member and goes first; an owner that
    // goes first is forgotten before its memory is.
    if (owner != nullptr) {
        state_->ownerGone = QObject::connect(owner, &QObject::destroyed, [state = state_.get()] {
            const std::lock_guard lock(state->mutex);
            state->owner = nullptr;
        });
    }
}

BackgroundWork::~BackgroundWork() {
    QObject::disconnect(state_->ownerGone);
    {
        const std::lock_guard lock(state_->mutex);
        state_->owner = nullptr;
        state_->CancelAll();
        state_->closing = true;
    }
    state_->wake.notify_all();
    if (!state_->thread.joinable()) return;
    if (atEnd_ == AtEnd::Wait)
        state_->thread.join();
    else
        LetGoThreads::Instance().Adopt(std::move(state_->thread), state_);
}

void BackgroundWork::Post(Job job) {
    {
        const std::lock_guard lock(state_->mutex);
        state_->queue.push_back({std::move(job), std::make_shared<std::atomic<bool>>(false)});
    }
    state_->wake.notify_one();
    if (!state_->thread.joinable()) state_->thread = std::thread(&detail::WorkState::Run, state_);
}

void BackgroundWork::Cancel() {
    const std::lock_guard lock(state_->mutex);
    state_->CancelAll();
}

bool BackgroundWork::Busy() const {
    const std::lock_guard lock(state_->mutex);
    return state_->Busy();
}

bool BackgroundWork::WaitIdle(int ms) const {
    std::unique_lock lock(state_->mutex);
    return state_->idle.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !state_->Busy(); });
}

void BackgroundWork::WaitIdle() const {
    std::unique_lock lock(state_->mutex);
    state_->idle.wait(lock, [this] { return !state_->Busy(); });
}

void BackgroundWork::JoinLetGo() { LetGoThreads::Instance().JoinAll(); }

void BackgroundWork::JoinLetGoAtExit() {
    LetGoThreads::Instance();
    std::atexit(&BackgroundWork::JoinLetGo);
}

}  // namespace vormand
