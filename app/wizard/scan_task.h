// A scan run off the GUI thread: the core's scan procedure on a worker
// thread, progress and the outcome handed back through queued signals.
#pragma once

#include "core/scan.h"

#include <QObject>
#include <QString>

#include <atomic>

class QThread;

namespace vormand::app {

enum class ScanOutcome {
    Results,        // something was admitted: the results page
    NothingFound,   // "Файлы не найдены.": back to the options page
    OfferFullScan,  // a fast scan of a FAT volume found nothing
    Cancelled,      // the user cancelled: the options page
};

class ScanTask : public QObject {
    Q_OBJECT
public:
    explicit ScanTask(ScanController& controller, QObject* parent = nullptr);
    ~ScanTask() override;

    // Non-blocking; finished() follows exactly once.
    void Start(const QString& source, ScanMode mode);
    // CancelScan: a full scan stops at its next callback, a fast scan when
    // the engine's listing returns.
    void Cancel();
    bool IsRunning() const { return thread_ != nullptr; }
    const ScanPresentation& Presentation() const { return presentation_; }

signals:
    void progress(int percent, const QString& elapsed, const QString& remaining);
    void finished(vormand::app::ScanOutcome outcome);

private:
    class FrontEnd;
    void OnThreadFinished();

    ScanController& controller_;
    QThread* thread_ = nullptr;
    std::atomic<bool> cancelRequested_{false};
    ScanOutcome outcome_ = ScanOutcome::Cancelled;
    ScanPresentation presentation_;
};

}  // namespace vormand::app
