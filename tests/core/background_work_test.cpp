// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/support/background_work.h"

#include "core/qt_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace vormand;

namespace {

class BackgroundWorkTest : public ::testing::Test {
protected:
    // Runs the event loop until done() holds or ms passed.
    static bool RunUntil(const std::function<bool()>& done, int ms = 10000) {
        // Both helpers poll with a deadline rather than block, so a result that never comes fails
        // the test instead of hanging it.
        QDeadlineTimer deadline(ms);
        while (!done()) {
            if (deadline.hasExpired()) return false;
            // Result callbacks are queued to the owner's thread (the test thread here), so they
            // run only inside processEvents. The 1 ms sleep keeps the loop from spinning.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(1);
        }
        return true;
    }

    // Runs the event loop for ms, whatever arrives.
    static void Settle(int ms) { RunUntil([] { return false; }, ms); }

    // Blocks a job until it is cancelled (or ten seconds passed).
    static bool WaitForCancel(const JobContext& job) {
        // Polls the job's cancel state every 2 ms and returns it. It returns false only when ten
        // seconds pass without a cancel.
        QDeadlineTimer deadline(10000);
        while (!job.Cancelled() && !deadline.hasExpired()) QThread::msleep(2);
        return job.Cancelled();
    }

    // Held for the whole test, so events can be processed while the test waits on the helpers
    // above.
    std::unique_ptr<QCoreApplication> app_ = CoreApplicationIfNone();
};

// Job i sleeps 20 - 4*i ms, so 20, 16, 12, 8 and 4 ms. If the jobs ran side by side, the later
// ones would finish first and two jobs would be inside at once. Results 0, 1, 3, 4 in that order,
// with no overlap, show that the jobs run one at a time in posting order. Job 2 throws, so it
// delivers no result.
TEST_F(BackgroundWorkTest, JobsRunInTurnOnOneThreadAndResultsArriveOnTheOwnersThread) {
    QObject owner;
    BackgroundWork work(&owner);
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::thread::id> jobThreads(5);
    std::vector<int> results;
    std::vector<bool> onOwnerThread;
    for (int i = 0; i < 5; ++i) {
        work.Post(
            [&, i](const JobContext&) {
                // fetch_add returns the count before the increment, so a nonzero value means
                // another job is running at the same moment.
                if (inside.fetch_add(1) != 0) overlapped = true;
                QThread::msleep(static_cast<unsigned long>(20 - 4 * i));  // later jobs are quicker
                jobThreads[static_cast<size_t>(i)] = std::this_thread::get_id();
                inside.fetch_sub(1);
                // A job that throws ends; the queue goes on.
                if (i == 2) throw std::runtime_error("job failed");
                return i;
            },
            [&](int value) {
                results.push_back(value);
                onOwnerThread.push_back(QThread::currentThread() == owner.thread());
            });
    }
    // Busy holds while posted jobs are still queued or running.
    EXPECT_TRUE(work.Busy());
    // Only four results can come, because the throwing job delivers nothing.
    ASSERT_TRUE(RunUntil([&] { return results.size() == 4; }));
    EXPECT_FALSE(work.Busy());
    EXPECT_EQ(results, (std::vector<int>{0, 1, 3, 4}));
    EXPECT_EQ(onOwnerThread, std::vector<bool>(4, true));
    EXPECT_FALSE(overlapped);
    EXPECT_NE(jobThreads[0], std::this_thread::get_id());
    // Every job saw the same thread id, and that id is not the test thread's.
    for (const std::thread::id& id : jobThreads) EXPECT_EQ(id, jobThreads[0]);
}

// The first job blocks until Cancel. The second is queued before Cancel and must see the flag. The
// third is posted after Cancel and must not, so a cancel reaches only jobs already posted.
TEST_F(BackgroundWorkTest, CancelReachesTheRunningAndQueuedJobsButNotLaterOnes) {
    QObject owner;
    BackgroundWork work(&owner);
    std::atomic<bool> started{false};
    std::vector<bool> sawCancel;
    const auto record = [&](bool cancelled) { sawCancel.push_back(cancelled); };
    work.Post(
        [&](const JobContext& job) {
            started = true;
            return WaitForCancel(job);
        },
        record);
    // Checks that Cancelled() and the raw CancelFlag() agree.
    work.Post([](const JobContext& job) { return job.Cancelled() && job.CancelFlag().load(); }, record);
    // Cancel is called only once the first job runs, so it meets one running job and one queued
    // job.
    ASSERT_TRUE(RunUntil([&] { return started.load(); }));
    work.Cancel();
    work.Post([](const JobContext& job) { return job.Cancelled(); }, record);
    ASSERT_TRUE(RunUntil([&] { return sawCancel.size() == 3; }));
    EXPECT_EQ(sawCancel, (std::vector<bool>{true, true, false}));
}

TEST_F(BackgroundWorkTest, WhenTheOwnerOrTheWorkGoesTheJobsAreCancelledWaitedForAndNothingArrives) {
    // The work as a member of its owner, and a work dropped by an owner that
    // stays: either way the destructor returns only once the jobs ended.
    struct Owner : QObject {
        BackgroundWork work{this};
    };
    // With true, deleting the Owner destroys its member work. With false, the standalone work is
    // reset while its owner, survivor, lives on.
    for (const bool dropOwner : {true, false}) {
        SCOPED_TRACE(dropOwner ? "owner deleted" : "work deleted");
        auto owner = std::make_unique<Owner>();
        QObject survivor;
        auto alone = std::make_unique<BackgroundWork>(&survivor);
        BackgroundWork& work = dropOwner ? owner->work : *alone;
        std::atomic<bool> started{false};
        std::atomic<bool> ended{false};
        std::atomic<int> queuedRan{0};
        int arrived = 0;
        work.Post(
            [&](const JobContext& job) {
                // This delivery is posted before the destruction, but no events are processed
                // until Settle below. The final count of zero shows it is dropped.
                job.Deliver([&] { ++arrived; });  // posted, never handled
                started = true;
                WaitForCancel(job);
                // The 100 ms after the cancel make an early-returning destructor visible: ended
                // would still be false when checked right after the reset.
                QThread::msleep(100);
                job.Deliver([&] { ++arrived; });
                ended = true;
            },
            [&] { ++arrived; });
        // Adds 1 if the job sees its cancel flag and 100 if not, so a total of 1 means it ran
        // cancelled and ran once.
        work.Post([&](const JobContext& job) { queuedRan += job.Cancelled() ? 1 : 100; }, [&] { ++arrived; });
        while (!started) QThread::msleep(1);
        if (dropOwner)
            owner.reset();
        else
            alone.reset();
        EXPECT_TRUE(ended);
        EXPECT_EQ(queuedRan, 1);  // it ran, and saw its flag raised
        // Processes whatever was posted. arrived stays 0 only if neither the result callbacks nor
        // the Deliver calls reach the test thread.
        Settle(200);
        EXPECT_EQ(arrived, 0);
    }
}

// With LetGo, destroying the work and its owner returns at once although the job still sleeps 300
// ms after the cancel. JoinLetGo is what waits for it.
TEST_F(BackgroundWorkTest, WorkLetGoDoesNotHoldItsOwnerBackAndIsJoinedLater) {
    auto owner = std::make_unique<QObject>();
    auto work = std::make_unique<BackgroundWork>(owner.get(), BackgroundWork::AtEnd::LetGo);
    // ended lives in a shared_ptr copied into the job, so the flag the job writes after the work
    // is gone is still owned by the job.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> started{false};
    bool arrived = false;
    work->Post(
        [ended, &started](const JobContext& job) {
            started = true;
            WaitForCancel(job);
            QThread::msleep(300);
            *ended = true;
        },
        [&] { arrived = true; });
    while (!started) QThread::msleep(1);
    QElapsedTimer clock;
    clock.start();
    work.reset();
    owner.reset();
    // This must be well under the job's 300 ms sleep after the cancel.
    EXPECT_LT(clock.elapsed(), 200);
    EXPECT_FALSE(*ended);
    // Blocks until the let-go job has ended.
    BackgroundWork::JoinLetGo();
    EXPECT_TRUE(*ended);
    Settle(100);
    // The job finished after its work was gone, so its result must not arrive.
    EXPECT_FALSE(arrived);
}

}  // namespace
