#include "app/wizard/scan_task.h"

#include <QThread>

namespace vormand::app {

// Runs on the worker thread: records what the scan decided and forwards
// progress; it asks nothing, the window does that once the thread ended.
class ScanTask::FrontEnd : public ScanFrontEnd {
public:
    explicit FrontEnd(ScanTask& task) : task_(task) {}
    // The scan clears the cancel flag when it starts: a cancel that came
    // earlier is passed on here, at the first round of its poll.
    void ProcessMessages() override {
        if (task_.cancelRequested_.load()) task_.controller_.CancelScan();
    }
    void ShowScanProgress(int percent, const TimeLabels& labels) override {
        emit task_.progress(percent, labels.ElapsedText(), labels.RemainingText());
    }
    void ShowInformation(StringId) override { nothingFound = true; }
    void ScanWasCancelled() override { cancelled = true; }
    bool AskFullScan() override {
        offerFullScan = true;
        return false;
    }
    void PresentResults(const ScanPresentation& presentation) override { this->presentation = presentation; }

    bool nothingFound = false;
    bool cancelled = false;
    bool offerFullScan = false;
    ScanPresentation presentation;

private:
    ScanTask& task_;
};

ScanTask::ScanTask(ScanController& controller, QObject* parent) : QObject(parent), controller_(controller) {}

ScanTask::~ScanTask() {
    if (thread_) {
        controller_.CancelScan();
        thread_->wait();
        delete thread_;
    }
}

void ScanTask::Start(const QString& source, ScanMode mode) {
    if (thread_) return;
    presentation_ = {};
    cancelRequested_.store(false);
    thread_ = QThread::create([this, source, mode] {
        FrontEnd frontEnd(*this);
        const bool results = controller_.RunScan(source, false, mode, frontEnd);
        presentation_ = frontEnd.presentation;
        if (frontEnd.cancelled || controller_.ScanCancelled() || cancelRequested_.load())
            outcome_ = ScanOutcome::Cancelled;
        else if (results)
            outcome_ = ScanOutcome::Results;
        else if (frontEnd.offerFullScan)
            outcome_ = ScanOutcome::OfferFullScan;
        else
            outcome_ = ScanOutcome::NothingFound;
    });
    connect(thread_, &QThread::finished, this, &ScanTask::OnThreadFinished);
    thread_->start();
}

void ScanTask::Cancel() {
    if (!thread_) return;
    cancelRequested_.store(true);
    controller_.CancelScan();
}

void ScanTask::OnThreadFinished() {
    QThread* thread = thread_;
    thread_ = nullptr;
    thread->wait();
    thread->deleteLater();
    emit finished(outcome_);
}

}  // namespace vormand::app
