// The restore of the marked files off the GUI thread: the core's restore on a
// worker thread, progress and the result handed back through queued signals.
#pragma once

#include "core/restore.h"
#include "core/scan.h"

#include <QObject>
#include <QString>

#include <atomic>

class QThread;

namespace vormand::app {

class RestoreTask : public QObject {
    Q_OBJECT
public:
    explicit RestoreTask(ScanController& controller, QObject* parent = nullptr);
    ~RestoreTask() override;

    // Non-blocking; finished() follows exactly once.
    void Start(const QString& restFolder);
    // CancelRestore: the file being written is finished, then the worker stops.
    void Cancel();
    bool IsRunning() const { return thread_ != nullptr; }
    const RestoreResult& Result() const { return result_; }

signals:
    void progress(int percent, const QString& elapsed, const QString& remaining);
    void finished();

private:
    class FrontEnd;
    void OnThreadFinished();

    ScanController& controller_;
    RestoreRunner runner_;
    QThread* thread_ = nullptr;
    std::atomic<bool> cancelRequested_{false};
    RestoreResult result_;
};

}  // namespace vormand::app
