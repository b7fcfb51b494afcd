// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recovery/scan_session.h"

#include "core/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

using namespace vormand;
using namespace Qt::StringLiterals;

namespace {

// A session driven only by the event loop, the way the window drives it.
class SessionTest : public ::testing::Test {
protected:
    // Slots are connected with the application as their context, and progress and finished check
    // that they run on its thread.
    void SetUp() override {
        connect(session_, &ScanSession::progress, [this](int percent, const TimeLabels& labels) {
            EXPECT_EQ(QThread::currentThread(), app_.thread());
            percents_.push_back(percent);
            lastElapsed_ = labels.ElapsedText();
        });
        connect(session_, &ScanSession::loading, [this](int found) { loading_.push_back(found); });
        connect(session_, &ScanSession::finished, [this](const ScanOutcome& outcome) {
            EXPECT_EQ(QThread::currentThread(), app_.thread());
            // The session already reports not running inside finished, which lets onFinished_
            // start the next scan from this slot.
            EXPECT_FALSE(session_.IsRunning());
            outcomes_.push_back(outcome);
            if (onFinished_) onFinished_(outcome);
        });
    }

    // Uses app_ as the context object, so each lambda is invoked on the application's thread.
    template <typename Signal, typename Slot>
    void connect(ScanSession& sender, Signal signal, Slot slot) {
        QObject::connect(&sender, signal, &app_, slot);
    }

    // Runs the event loop until `count` scans have finished (or a minute passed).
    void RunUntilFinished(size_t count) {
        QEventLoop loop;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        // The loop quits only when the wanted number of outcomes has arrived, so a chained second
        // scan keeps it running.
        QObject::connect(&session_, &ScanSession::finished, &loop, [&] {
            if (outcomes_.size() >= count) loop.quit();
        });
        guard.start(60000);
        // If the outcomes already arrived, exec is skipped, since no further finished signal would
        // come to end the loop.
        if (outcomes_.size() < count) loop.exec();
        ASSERT_EQ(outcomes_.size(), count) << "the scan did not finish within a minute";
    }

    static ScanRequest Request(const QString& source, ScanMode mode = ScanMode::Fast) {
        ScanRequest request;
        request.source = source;
        request.mode = mode;
        return request;
    }

    // argc_ and argv_ are declared before app_, so they are built first and destroyed after it, as
    // QCoreApplication needs.
    int argc_ = 1;
    char name_[16] = "core_tests";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication app_{argc_, argv_};
    // Declared after app_, so the session is destroyed before the application.
    ScanSession session_;
    std::vector<int> percents_;
    std::vector<int> loading_;
    std::vector<ScanOutcome> outcomes_;
    QString lastElapsed_;
    std::function<void(const ScanOutcome&)> onFinished_;
};

}  // namespace

TEST_F(SessionTest, FastScanReportsProgressAndHandsOverTheCatalogue) {
    REQUIRE_FIXTURE(image, "fat32.img");
    ASSERT_TRUE(session_.Start(Request(image)));
    EXPECT_TRUE(session_.IsRunning());
    EXPECT_FALSE(session_.Start(Request(image)));  // one scan at a time
    RunUntilFinished(1);

    const ScanOutcome outcome = outcomes_.front();  // outcomes_ grows below
    EXPECT_EQ(outcome.end, ScanEnd::Results);
    EXPECT_TRUE(outcome.HasResults());
    EXPECT_EQ(session_.catalogue().CatalogueCount(), outcome.admitted);
    ASSERT_FALSE(percents_.empty());
    EXPECT_EQ(percents_.back(), 100);
    EXPECT_FALSE(lastElapsed_.isEmpty());
    // loading fires exactly once, carrying the found count.
    EXPECT_EQ(loading_, std::vector<int>{outcome.foundCount});

    // A refilter runs through the same signals on the open handle.
    ScanRequest refilter = Request(image);
    refilter.refilter = true;
    refilter.formats.checked.fill(false);
    refilter.formats.Set(Format::Txt, true);
    ASSERT_TRUE(session_.Start(refilter));
    RunUntilFinished(2);
    EXPECT_EQ(outcomes_[1].end, ScanEnd::Results);
    EXPECT_LT(outcomes_[1].admitted, outcome.admitted);
    EXPECT_EQ(outcomes_[1].hidden.byType, outcome.admitted - outcomes_[1].admitted);
    for (const Restoring& entry : session_.catalogue().Entries()) EXPECT_EQ(entry.FileExt.toUpper(), u"TXT"_s);
}

TEST_F(SessionTest, TheWindowAnswersTheOfferByStartingTheFullScan) {
    REQUIRE_FIXTURE(image, "fat16.img");
    ScanRequest request = Request(image);
    request.formats.checked.fill(false);
    request.formats.Set(Format::Mkv, true);
    // Started from the finished slot, as the window does after its question.
    onFinished_ = [this](const ScanOutcome& outcome) {
        if (outcome.end != ScanEnd::OfferFullScan) return;
        ScanRequest full = outcome.request;
        full.mode = ScanMode::Full;
        EXPECT_TRUE(session_.Start(full));
    };
    ASSERT_TRUE(session_.Start(request));
    RunUntilFinished(2);
    EXPECT_EQ(outcomes_[0].end, ScanEnd::OfferFullScan);
    EXPECT_EQ(outcomes_[1].end, ScanEnd::NothingFound);
    EXPECT_EQ(outcomes_[1].request.mode, ScanMode::Full);
    EXPECT_EQ(session_.controller().LastMode(), ScanMode::Full);
}

TEST_F(SessionTest, CancelFromTheEventLoopEndsTheFullScan) {
    QTemporaryDir dir;
    const QString image = dir.filePath(u"blank.img"_s);
    QFile file(image);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A 256 MiB file that was only resized and never written to.
    ASSERT_TRUE(file.resize(256 << 20));
    file.close();
    ASSERT_TRUE(session_.Start(Request(image, ScanMode::Full)));
    // The first thing the loop does, well before 256 MiB are read.
    QTimer::singleShot(0, &app_, [this] { session_.Cancel(); });
    RunUntilFinished(1);
    EXPECT_EQ(outcomes_.front().end, ScanEnd::Cancelled);
    EXPECT_EQ(session_.catalogue().CatalogueCount(), 0);
    // A cancelled scan never reports 100 percent.
    for (int percent : percents_) EXPECT_LT(percent, 100);
}

TEST_F(SessionTest, AMissingSourceFinishesThroughTheEventLoop) {
    ASSERT_TRUE(session_.Start(Request(u"/no/such/card.img"_s)));
    EXPECT_TRUE(outcomes_.empty());  // never inside Start
    RunUntilFinished(1);
    EXPECT_EQ(outcomes_.front().end, ScanEnd::CannotOpen);
    EXPECT_EQ(outcomes_.front().sourceProblem, SourceProblem::NotFound);
}

TEST_F(SessionTest, DestroyingARunningSessionWaitsForItsWorker) {
    REQUIRE_FIXTURE(image, "fat32.img");
    auto session = std::make_unique<ScanSession>();
    ASSERT_TRUE(session->Start(Request(image, ScanMode::Full)));
    // Resetting while the scan is running must wait for the worker thread; the test passes when
    // nothing crashes.
    session.reset();
    // Whatever the worker posted died with the object.
    QCoreApplication::processEvents();
}
