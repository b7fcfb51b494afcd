// SPDX-License-Identifier: GPL-3.0-or-later
// Downloads of the online services over HTTP and HTTPS (libcurl):
// certificates checked, redirects followed within a limit, time-outs on the
// connection, the whole transfer and a stalled server, a size cap. The
// bytes are only ever read as text or a picture; nothing downloaded is run.
#pragma once

#include "core/support/background_work.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>

namespace vormand {

struct DownloadRequest {
    QUrl url;
    QString caFile;  // certificates to trust instead of the system's (tests)
    int connectTimeoutMs = 10000;
    int totalTimeoutMs = 30000;
    qint64 maxBytes = 4 * 1024 * 1024;
    long maxRedirects = 5;
};

struct DownloadResult {
    QByteArray body;  // empty unless the transfer completed
    QString error;    // empty on success
    long httpStatus = 0;
    bool Ok() const { return error.isEmpty(); }
};

// Runs on the calling thread until done, failed, timed out or cancelled.
DownloadResult Download(const DownloadRequest& request, const std::atomic<bool>* cancel = nullptr);

// One download on a thread of its own; `finished` arrives on the owner's
// thread. Destroying the object cancels the transfer without waiting for
// it: the thread winds down by itself (within about a second) and its
// result is dropped. Threads still running at program exit are joined.
class BackgroundDownload : public QObject {
    Q_OBJECT
public:
    explicit BackgroundDownload(DownloadRequest request, QObject* parent = nullptr);
    ~BackgroundDownload() override;
    void Start();
    void Cancel();
    bool IsRunning() const { return running_; }

signals:
    void finished(const vormand::DownloadResult& result);

private:
    DownloadRequest request_;
    bool running_ = false;
    // Let go when the owner goes: the job holds its own copy of the request.
    BackgroundWork work_{this, BackgroundWork::AtEnd::LetGo, "download"};
};

}  // namespace vormand

Q_DECLARE_METATYPE(vormand::DownloadResult)
