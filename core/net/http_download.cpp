// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/net/http_download.h"

#include <QMetaObject>

#include <curl/curl.h>


namespace vormand {

namespace {

// Shared by both curl callbacks through their user pointer, and lives on Download's stack for the
// whole transfer.
struct Transfer {
    QByteArray body;
    qint64 maxBytes = 0;
    bool tooLarge = false;
    const std::atomic<bool>* cancel = nullptr;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    // The size is checked before the append, so the body never grows past maxBytes. With the 4 MiB
    // default, 4,190,000 bytes plus a 16,384-byte chunk comes to 4,206,384 and is refused.
    if (transfer->body.size() + static_cast<qint64>(bytes) > transfer->maxBytes) {
        transfer->tooLarge = true;
        return 0;  // ends the transfer with a write error
    }
    transfer->body.append(data, static_cast<qsizetype>(bytes));
    return bytes;
}

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* transfer = static_cast<const Transfer*>(user);
    // A nonzero return makes curl stop with CURLE_ABORTED_BY_CALLBACK. curl calls this even while
    // no data flows, so a cancel is seen during a stall.
    return transfer->cancel != nullptr && transfer->cancel->load() ? 1 : 0;
}

void SetUpCurl() {
    // A function-local static is set up exactly once, even when several threads get here at the
    // same moment.
    static const bool once = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        // curl_global_init has just registered the TLS library's exit
        // handlers: downloads whose owners went away are joined before
        // those run, so none is still inside the library when it is torn
        // down.
        BackgroundWork::JoinLetGoAtExit();
        return true;
    }();
    (void)once;
}

}  // namespace

DownloadResult Download(const DownloadRequest& request, const std::atomic<bool>* cancel) {
    SetUpCurl();
    DownloadResult result;
    const QString scheme = request.url.scheme();
    // Any other scheme is refused before curl starts; the protocol options below also keep
    // redirects to http and https.
    if (!request.url.isValid() || (scheme != u"http" && scheme != u"https")) {
        result.error = QStringLiteral("Not a web address: %1").arg(request.url.toString());
        return result;
    }
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        result.error = QStringLiteral("The download could not be set up");
        return result;
    }
    Transfer transfer;
    transfer.maxBytes = request.maxBytes;
    transfer.cancel = cancel;
    // curl writes its error text here while perform runs; the buffer must stay alive until then.
    char errorText[CURL_ERROR_SIZE] = {};
    const QByteArray url = request.url.toEncoded();
    const QByteArray caFile = request.caFile.toLocal8Bit();

    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    // Without signals, curl's time-outs are safe to use on a worker thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, request.maxRedirects);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.totalTimeoutMs));
    // HTTP statuses of 400 and above fail the transfer, so an error page is never returned as a
    // body.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Vormand/1.31");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

    const CURLcode code = curl_easy_perform(curl);
    // The status is read even after a failure, so a caller sees a 404 alongside the error text.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.httpStatus);
    curl_easy_cleanup(curl);
    if (code == CURLE_OK) {
        result.body = std::move(transfer.body);
        return result;
    }
    // A size overflow is checked first, since curl reports it only as a generic write error.
    if (transfer.tooLarge)
        result.error = QStringLiteral("The file is larger than %1 bytes").arg(request.maxBytes);
    else if (code == CURLE_ABORTED_BY_CALLBACK)
        result.error = QStringLiteral("Cancelled");
    else
        result.error = QString::fromUtf8(errorText[0] != 0 ? errorText : curl_easy_strerror(code));
    return result;
}

BackgroundDownload::BackgroundDownload(DownloadRequest request, QObject* parent)
    : QObject(parent), request_(std::move(request)) {
    qRegisterMetaType<DownloadResult>();
}

BackgroundDownload::~BackgroundDownload() = default;

void BackgroundDownload::Start() {
    if (running_) return;
    running_ = true;
    // Before the job: its thread must be joined ahead of curl's clean-up.
    SetUpCurl();
    // The job takes a copy of the request, so it does not need this object once it is let go.
    // running_ is cleared only in the completion callback.
    work_.Post([request = request_](const JobContext& job) { return Download(request, &job.CancelFlag()); },
               [this](const DownloadResult& result) {
                   running_ = false;
                   emit finished(result);
               });
}

void BackgroundDownload::Cancel() { work_.Cancel(); }

}  // namespace vormand
