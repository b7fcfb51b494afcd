// SPDX-License-Identifier: GPL-3.0-or-later
// Sending every file of the working folder to one directory of an FTP
// server: the connection sequence with its questions, the upload, progress,
// cancel and the 30-second rule.
//
// Start returns at once. The sequence is a chain of steps (login, directory
// change, creation, the clash check, one store per file, the end); each runs
// on the upload's own worker, one after another, and reports back by a
// queued signal, and the next step starts from that slot. A question goes out by question() and
// comes back by Answer(). The caller's event loop is never entered from
// here, so the window keeps repainting and no slot of it is re-entered.
#pragma once

#include "core/net/ftp_client.h"
#include "core/support/background_work.h"
#include "core/texts/string_table.h"
#include "core/texts/time_texts.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSettings>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace vormand {

enum class FtpOutcome {
    Sent,           // every file stored
    NoConnect,      // MSG_FTP_NO_CONNECT; the settings sub-page stays
    FolderDeclined, // No to MSG_FTP_NO_FOLDER: connection open, progress sub-page stays
    ClashDeclined,  // No to MSG_COPY_FILE_RENAME: back to the settings
    Cancelled,      // the user's cancel
    Aborted,        // lost connection, failed store or nothing sent in 30 s
};

struct FtpResult {
    FtpOutcome outcome = FtpOutcome::NoConnect;
    int sentFiles = 0;
    qint64 sentBytes = 0;
    // Names of the files that did not arrive, in sending order.
    QStringList unsent;
    QString error;
    // The server's TLS certificate is not trusted (NoConnect).
    bool untrustedCertificate = false;
    // The server refused TLS and the user had said No to sending it the
    // password unencrypted (NoConnect, without asking again).
    bool plainDeclined = false;
    // The directory the files went to; empty for the login directory.
    QString remoteFolder;
};

// Where the user finds the files afterwards: ftp://[user@]host:port/folder/,
// never with a password.
QUrl FtpFolderUrl(const FtpConnection& connection, const QString& folder);

class FtpUpload : public QObject {
    Q_OBJECT
public:
    explicit FtpUpload(QObject* parent = nullptr);
    // Stops a running step, cuts the connection without waiting for the
    // server and waits for the upload's worker.
    ~FtpUpload() override;

    // Starts the sequence; finished() reports its end. Ignored while a
    // sequence runs.
    void Start(const FtpConnection& connection, const QString& remoteFolder, const QString& localFolder);
    // Stops the sequence in any state; finished() follows with Cancelled
    // (or with Sent when every file had already arrived).
    void Cancel();
    bool IsRunning() const { return state_ != State::Idle; }
    // Closes a connection left open (after FolderDeclined).
    void Disconnect();
    // Where the upload remembers, per server, that it spoke TLS (a later
    // login without it is refused) or the user's answer to sending the
    // password unencrypted (not asked again: a Yes logs in, a No refuses;
    // ForgetPlainPasswordNo brings the question back). Without a store
    // nothing is remembered.
    void SetServerStore(QSettings* store) { serverStore_ = store; }

    // How long a step may run, and the transfer without a byte moving
    // (30 s).
    void SetStallLimitMs(qint64 ms) { stallLimitMs_ = ms; }
    // How long a store waits for the server's reply after its last byte
    // left (60 s); set before Start.
    void SetReplyWaitMs(qint64 ms) {
        client_.SetStoreLimits(std::chrono::milliseconds(10000), std::chrono::milliseconds(ms));
    }

public Q_SLOTS:
    // The user's answer to the last question(): true for Yes.
    void Answer(bool yes);

Q_SIGNALS:
    // A line of the transfer log (DebugListBox).
    void status(const QString& line);
    // Logged in: the progress sub-page is shown from here on.
    void connected();
    void progress(int percent, const vormand::TimeLabels& labels);
    // A yes/no question (MSG_FTP_PLAIN_PASSWORD, MSG_FTP_NO_FOLDER,
    // MSG_COPY_FILE_RENAME); the sequence waits for Answer(). No is the
    // safe answer to each.
    void question(vormand::StringId id);
    void finished(const vormand::FtpResult& result);

    // A step's value, from the upload's thread.
    void stepDone(quint64 step, const QVariant& value, QPrivateSignal);

private:
    enum class State {
        Idle,
        Connecting,
        AskingPlain,
        ChangingDir,
        MakingDir,
        ChangingAgain,
        AskingFolder,
        ChangingToRoot,
        Listing,
        AskingClash,
        Storing,
    };
    struct LocalFile {
        QString path;
        QString name;
        qint64 size = 0;
    };

    void RunStep(State state, std::function<QVariant()> body);
    void Login();
    QString ServerKey() const;
    void OnStepDone(quint64 step, const QVariant& value);
    void OnStall();
    void OnProgressTick();
    void AfterFolder(bool changed);
    void CheckNames();
    void StartTransfer();
    void StoreNext();
    // Finishes with the outcome; the disconnect follows on the thread.
    void End(FtpOutcome outcome);
    void Finish(FtpOutcome outcome);

    FtpClient client_;  // used only by the steps
    std::atomic<bool> cancel_{false};
    std::atomic<std::int64_t> currentBytes_{0};
    qint64 stallLimitMs_ = 30000;
    QTimer stallTimer_;
    QTimer progressTimer_;

    QSettings* serverStore_ = nullptr;
    FtpConnection connection_;
    State state_ = State::Idle;
    quint64 step_ = 0;
    bool stalled_ = false;
    QString remoteFolder_;
    QString localFolder_;
    bool existed_ = false;
    bool transferring_ = false;
    std::vector<LocalFile> files_;
    qint64 total_ = 0;
    size_t next_ = 0;
    qint64 completedBytes_ = 0;
    qint64 lastMoved_ = -1;  // the bytes and activity seen by the last tick
    bool untrustedCertificate_ = false;
    bool plainDeclined_ = false;  // the user's No, remembered for this server
    QString error_;
    QElapsedTimer clock_;
    TimeLabels labels_;
    // Runs the steps; last, so that it is waited for before the client goes.
    BackgroundWork steps_{this, BackgroundWork::AtEnd::Wait, "ftp upload"};
};

// Where the server store keeps what it knows of this server (host and port).
QString FtpServerKey(const FtpConnection& connection);
// Drops a remembered No to sending this server the password unencrypted, so
// that the next connection asks again (the user edited the server). What
// was learnt of its TLS stays.
void ForgetPlainPasswordNo(QSettings& store, const FtpConnection& connection);

// The clash rule: a local name occurring anywhere in the server's listing.
bool NamesClash(const QByteArray& listing, const QStringList& localNames);

}  // namespace vormand

Q_DECLARE_METATYPE(vormand::FtpResult)
