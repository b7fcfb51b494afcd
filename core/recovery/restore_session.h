// SPDX-License-Identifier: GPL-3.0-or-later
// A restore driven from a Qt event loop: Start returns at once, the files
// are written on a worker thread, progress arrives every 500 ms from a timer
// on the owner's thread, and finished hands over the result. No nested event
// loop, no polling by the caller.
#pragma once

#include "core/recovery/restore.h"
#include "core/recovery/scan.h"
#include "core/support/background_work.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>

namespace vormand {

struct RestoreRequest {
    // Both must stay unchanged until finished: the worker reads them.
    const EngineBinding* engine = nullptr;
    const Catalogue* catalogue = nullptr;
    QString restFolder;  // ends with "/"
    RestoreOptions options;
};

class RestoreSession : public QObject {
    Q_OBJECT

public:
    explicit RestoreSession(QObject* parent = nullptr);
    // Cancels a running restore and waits for its worker.
    ~RestoreSession() override;

    // False, and nothing started, while another restore runs or when the
    // request lacks its engine or catalogue. Every accepted Start ends in
    // exactly one finished signal, delivered from the event loop.
    bool Start(const RestoreRequest& request);
    // Stops within a second: the file being written is unlinked, and with
    // CancelMode::RemoveRestored every file the restore created goes too;
    // finished(result.cancelled) follows.
    void Cancel();
    bool IsRunning() const { return running_; }

Q_SIGNALS:
    // The gauge in per cent and the elapsed/remaining labels.
    void progress(int percent, const vormand::TimeLabels& labels);
    void finished(const vormand::RestoreResult& result);

private:
    void Tick();
    void WorkerDone();

    std::unique_ptr<RestoreJob> job_;
    RestoreResult result_;
    QTimer timer_;
    QElapsedTimer clock_;
    TimeLabels labels_;
    bool running_ = false;
    BackgroundWork work_{this};  // last: waited for before what its job uses goes
};

}  // namespace vormand
