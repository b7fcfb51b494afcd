// Sending every file of the working folder to one directory of an FTP
// server: the connection sequence with its questions, the upload worker,
// progress, cancel and the 30-second rule. Run blocks its caller but keeps
// the caller's event loop running (network work happens on worker threads),
// so the window repaints and its cancel button works.
#pragma once

#include "core/ftp_client.h"
#include "core/string_table.h"
#include "core/time_texts.h"

#include <QObject>
#include <QStringList>

#include <atomic>
#include <functional>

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
};

class FtpUpload : public QObject {
    Q_OBJECT
public:
    // A yes/no question to the user; true for Yes.
    using Ask = std::function<bool(StringId)>;

    explicit FtpUpload(QObject* parent = nullptr);
    ~FtpUpload() override;

    FtpResult Run(const FtpConnection& connection, const QString& remoteFolder, const QString& localFolder,
                  const Ask& ask);
    // From the event loop while Run waits: stops the transfer soon.
    void Cancel() { cancel_.store(true); }
    bool IsRunning() const { return running_; }
    // Disconnects a connection left open (after FolderDeclined).
    void Disconnect();

    // How long the worker may run without finishing a file (30 s).
    void SetStallLimitMs(qint64 ms) { stallLimitMs_ = ms; }

Q_SIGNALS:
    // A line of the transfer log (DebugListBox).
    void status(const QString& line);
    // Logged in: the progress sub-page is shown from here on.
    void connected();
    void progress(int percent, const vormand::TimeLabels& labels);

private:
    template <typename F>
    auto Aside(F body);

    FtpClient client_;
    std::atomic<bool> cancel_{false};
    qint64 stallLimitMs_ = 30000;
    bool running_ = false;
};

// The clash rule: a local name occurring anywhere in the server's listing.
bool NamesClash(const QByteArray& listing, const QStringList& localNames);

}  // namespace vormand
