// SPDX-License-Identifier: GPL-3.0-or-later
// Downloads against local servers: HTTPS with a throwaway authority, a
// certificate for another name, redirects, a cut transfer, HTTP errors, a
// server that never answers, and a background download dropped mid-way.
#include "core/net/http_download.h"
#include "core/local_web_server.h"
#include "core/net/online_services.h"
#include "core/test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

using namespace vormand;

namespace {

// Each test starts its own LocalWebServer, builds a DownloadRequest and calls Download or
// BackgroundDownload, then checks the DownloadResult's Ok(), status and body. Bodies are often run
// through DecodeUtf16File and JudgeUpdateList, the way the update check uses them. RequestFor is
// the shared setup. kList is a three-line update list: a version, a second line and one news line.
// Against own version 1.31 it must judge as NewerVersion with the news {"Faster full scan"}.
const QString kList = QStringLiteral("1.4\r\n01.12.2026\r\nFaster full scan\r\n");

// Makes the server's own certificate the only authority, which is empty for plain HTTP servers. It
// bounds the connect at 3 s and the whole transfer at 5 s, so every failing case ends well inside
// the test's time.
DownloadRequest RequestFor(const LocalWebServer& server, const QString& path) {
    DownloadRequest request;
    request.url = server.Url(path);
    request.caFile = server.Certificate();
    request.connectTimeoutMs = 3000;
    request.totalTimeoutMs = 5000;
    return request;
}

}  // namespace

TEST(Download, HttpsListWithTheTestAuthorityAndRedirects) {
    LocalWebServer server(LocalWebServer::Mode::Https);
    ASSERT_TRUE(server.Ok());
    server.Serve("updates.dat", LocalWebServer::Utf16File(kList));
    // The /redirect/ path passes only if Download follows the redirect and reports the final
    // response's 200, not the redirect's status.
    for (const QString& path : {QStringLiteral("/updates.dat"), QStringLiteral("/redirect/updates.dat")}) {
        const DownloadResult result = Download(RequestFor(server, path));
        ASSERT_TRUE(result.Ok()) << result.error.toStdString();
        EXPECT_EQ(result.httpStatus, 200);
        // 1.4 beats 1.31 because versions compare as numbers, not as text.
        const UpdateVerdict verdict = JudgeUpdateList(DecodeUtf16File(result.body), "1.31", QLocale::c());
        EXPECT_EQ(verdict.outcome, UpdateOutcome::NewerVersion) << path.toStdString();
        EXPECT_EQ(verdict.news, QStringList{"Faster full scan"});
    }
    // Without the test authority the system's store does not know the server.
    DownloadRequest unknown = RequestFor(server, "/updates.dat");
    unknown.caFile.clear();
    // Only the trust source differs from the loop above, so this failure comes from the
    // certificate check alone.
    EXPECT_FALSE(Download(unknown).Ok());
}

TEST(Download, CertificateForAnotherNameIsRefused) {
    // The certificate names only a DNS host while the client connects to 127.0.0.1. The chain is
    // still trusted through RequestFor's caFile, so only the name check can refuse it.
    LocalWebServer server(LocalWebServer::Mode::Https, "DNS:updates.zorv-software.example");
    ASSERT_TRUE(server.Ok());
    server.Serve("updates.dat", LocalWebServer::Utf16File(kList));
    const DownloadResult result = Download(RequestFor(server, "/updates.dat"));
    EXPECT_FALSE(result.Ok());
    // A refused connection must leave no partial body behind.
    EXPECT_TRUE(result.body.isEmpty());
}

TEST(Download, FailuresEndAsErrors) {
    LocalWebServer server(LocalWebServer::Mode::Http);
    ASSERT_TRUE(server.Ok());
    // 2048 bytes, so the 1024-byte cap in the last case is exceeded.
    server.Serve("big.dat", QByteArray(2048, 'x'));
    struct Case {
        const char* path;
        qint64 maxBytes;
    } cases[] = {
        {"/truncated", 4096},  // promises 1000 bytes, sends 8
        {"/error", 4096},      // 500
        {"/missing.dat", 4096},
        {"/loop", 4096},       // endless redirects
        {"/big.dat", 1024},    // over the size cap
    };
    for (const Case& c : cases) {
        DownloadRequest request = RequestFor(server, c.path);
        // Only the last case lowers the cap below the file size. 4096 leaves room for every other
        // case, so those fail for their own reason.
        request.maxBytes = c.maxBytes;
        const DownloadResult result = Download(request);
        EXPECT_FALSE(result.Ok()) << c.path;
        EXPECT_TRUE(result.body.isEmpty()) << c.path;
        // An empty body decodes to empty text, which JudgeUpdateList reports as Failure. A failed
        // download therefore never reads as "no newer version".
        EXPECT_EQ(JudgeUpdateList(DecodeUtf16File(result.body), "1.31", QLocale::c()).outcome, UpdateOutcome::Failure);
    }
    DownloadRequest local;
    local.url = QUrl::fromLocalFile("/etc/passwd");
    EXPECT_FALSE(Download(local).Ok()) << "only web addresses are fetched";
}

TEST(Download, SilentServerCostsOnlyTheTimeout) {
    // Hang accepts the connection and never replies, so only totalTimeoutMs (1.5 s) can end the
    // call. The 10 s bound still catches a download that has no timeout at all.
    LocalWebServer server(LocalWebServer::Mode::Hang);
    ASSERT_TRUE(server.Ok());
    DownloadRequest request;
    request.url = server.Url("/updates.dat");
    request.totalTimeoutMs = 1500;
    QElapsedTimer clock;
    clock.start();
    const DownloadResult result = Download(request);
    EXPECT_FALSE(result.Ok());
    EXPECT_LT(clock.elapsed(), 10000);
}

TEST(Download, BackgroundDownloadReportsOnTheOwnersThreadAndCanBeDropped) {
    int argc = 0;
    // The event loop below, which carries finished to the owner's thread, needs an application
    // object.
    QCoreApplication app(argc, nullptr);
    LocalWebServer server(LocalWebServer::Mode::Http);
    ASSERT_TRUE(server.Ok());
    // The two-byte mark followed by one UTF-16LE character, which the test expects to decode to
    // "A".
    server.Serve("news.dat", QByteArray("\xff\xfe" "A\0", 4));
    {
        BackgroundDownload download(RequestFor(server, "/news.dat"));
        QEventLoop loop;
        DownloadResult got;
        // The thread check proves that finished reaches the thread that owns download, not a
        // worker thread.
        QObject::connect(&download, &BackgroundDownload::finished, &loop, [&](const DownloadResult& result) {
            EXPECT_EQ(QThread::currentThread(), app.thread());
            got = result;
            loop.quit();
        });
        // If finished never comes, this guard quits the loop, so the test fails on the checks
        // below instead of hanging.
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        // Started only after the slot is connected, so an early result cannot be missed.
        download.Start();
        loop.exec();
        EXPECT_TRUE(got.Ok()) << got.error.toStdString();
        EXPECT_EQ(DecodeUtf16File(got.body), "A");
    }
    // Dropped while the server keeps silent: nothing waits, nothing arrives.
    LocalWebServer silent(LocalWebServer::Mode::Hang);
    ASSERT_TRUE(silent.Ok());
    QElapsedTimer clock;
    clock.start();
    auto* download = new BackgroundDownload(RequestFor(silent, "/news.dat"));
    bool arrived = false;
    QObject::connect(download, &BackgroundDownload::finished, [&] { arrived = true; });
    download->Start();
    // One turn of the event loop lets the download get under way before it is deleted.
    QCoreApplication::processEvents();
    delete download;
    // Deleting must not wait for the silent server. The request's 5 s total timeout would far
    // exceed this 500 ms bound.
    EXPECT_LT(clock.elapsed(), 500);
    QEventLoop settle;
    QTimer::singleShot(1500, &settle, &QEventLoop::quit);
    // Running the loop for 1.5 s would deliver any late finished signal. arrived must stay false
    // because deleting the sender also removed the connection.
    settle.exec();
    EXPECT_FALSE(arrived);
}
