/*
 * Runs the core's restore on a worker thread while the GUI thread keeps going. Start creates a
 * QThread whose body calls RestoreRunner::Run with a FrontEnd that forwards progress through the
 * progress signal and passes on a requested cancel. The thread's finished signal is handled in
 * this object's thread, where OnThreadFinished clears thread_ and emits finished. A non-null
 * thread_ marks a run under way, so Start does nothing while one runs and Cancel does nothing when
 * none does.
 */
#include "app/wizard/restore_task.h"

#include <QThread>

namespace vormand::app {

class RestoreTask::FrontEnd : public RestoreFrontEnd {
public:
    explicit FrontEnd(RestoreTask& task) : task_(task) {}
    // The restore clears its cancel flag when it starts: an earlier cancel
    // is passed on at the first round of its poll.
    void ProcessMessages() override {
        if (task_.cancelRequested_.load()) task_.runner_.Cancel();
    }
    void ShowRestoreProgress(int percent, const TimeLabels& labels) override {
        emit task_.progress(percent, labels.ElapsedText(), labels.RemainingText());
    }

private:
    RestoreTask& task_;
};

RestoreTask::RestoreTask(ScanController& controller, QObject* parent) : QObject(parent), controller_(controller) {}

// Destroying the task during a run cancels it and blocks until the worker returns, because the
// worker's lambda and FrontEnd refer to this object.
RestoreTask::~RestoreTask() {
    if (thread_) {
        runner_.Cancel();
        thread_->wait();
        delete thread_;
    }
}

void RestoreTask::Start(const QString& restFolder) {
    if (thread_) return;
    result_ = {};
    cancelRequested_.store(false);
    thread_ = QThread::create([this, restFolder] {
        FrontEnd frontEnd(*this);
        result_ = runner_.Run(controller_.engine(), controller_.catalogue(), restFolder, frontEnd);
    });
    connect(thread_, &QThread::finished, this, &RestoreTask::OnThreadFinished);
    thread_->start();
}

void RestoreTask::Cancel() {
    if (!thread_) return;
    cancelRequested_.store(true);
    runner_.Cancel();
}

void RestoreTask::OnThreadFinished() {
    // thread_ is cleared before finished is emitted, so a handler of finished sees IsRunning false
    // and may Start again.
    QThread* thread = thread_;
    thread_ = nullptr;
    thread->wait();
    thread->deleteLater();
    emit finished();
}

}  // namespace vormand::app
