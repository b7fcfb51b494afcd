// SPDX-License-Identifier: GPL-3.0-or-later
// One FTP control connection on libcurl: login, directory change and
// creation, the detailed listing and file stores. Not thread-safe: one
// thread at a time uses a client (the upload runs all its calls on its own
// thread, one after the other); only Interrupt() may come from another.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>

namespace vormand {

struct FtpConnection {
    QString host;
    QString port;  // text of the port field: empty keeps 21, not a number gives 21
    QString user;
    QString password;
    bool proxyEnabled = false;
    // "http://name" tunnels through an HTTP proxy with CONNECT; a plain name
    // (or "socks5://name") goes through a SOCKS5 proxy.
    QString proxyHost;
    QString proxyPort;
    QString proxyUser;
    QString proxyPassword;
    // Extra trusted certificates for the server's TLS (a self-signed server).
    QString caFile;
    // The user agreed to send this server the password unencrypted.
    bool plainAllowed = false;
    // The server has spoken TLS before: a login without it is refused.
    bool spokeTls = false;
};

// What the server said to TLS at the last Connect.
enum class FtpTls {
    Unknown,   // no answer yet (no connection, or it failed before)
    Used,      // the login ran encrypted
    Refused,   // the server (or something between) refused AUTH TLS
};

// The port the client uses for a port field's text.
int FtpPortFromText(const QString& text);

class FtpClient {
public:
    FtpClient();
    ~FtpClient();
    FtpClient(const FtpClient&) = delete;
    FtpClient& operator=(const FtpClient&) = delete;

    // Logs in (TLS when the server offers it, UTF-8 names when it supports
    // them). False with ErrorText() on any failure. A password goes out
    // unencrypted only when plainAllowed says so and spokeTls does not
    // forbid it; otherwise a server refusing TLS ends the attempt before the
    // password is sent, with Tls() == Refused.
    bool Connect(const FtpConnection& connection);
    FtpTls Tls() const { return tls_; }
    bool Connected() const { return connected_; }
    // Closes the connection; never fails. Says QUIT and waits for the reply,
    // unless the cancel flag is raised: then the sockets are cut at once.
    void Disconnect();
    // From any thread: cuts every socket the client has open, so whatever
    // waits on the server (a reply, QUIT's reply at the close) ends now with
    // an error.
    void Interrupt();

    // Changes into the single directory name below the login directory; the
    // server's reply code, or nullopt when the change raised an error. An
    // empty name is the login directory.
    std::optional<int> ChangeDir(const QString& name);
    bool MakeDir(const QString& name);
    // The detailed listing (LIST) of the current directory.
    std::optional<QByteArray> List();
    // Stores the local file under remoteName in the current directory,
    // replacing a file of that name. bytesSent follows the transfer; cancel
    // stops it within a moment.
    bool Store(const QString& localPath, const QString& remoteName, std::atomic<std::int64_t>* bytesSent,
               const std::atomic<bool>* cancel);

    // A flag that stops any operation within a moment when raised (the
    // login and the directory steps as well as stores).
    void SetCancelFlag(const std::atomic<bool>* cancel) { cancel_ = cancel; }
    // How long a store may go without a byte moving: while the file is
    // handed over (10 s), and once it all is, until the server's reply (60 s
    // after the last byte left this machine, for a server that still drains
    // what it took or writes it out before it answers).
    void SetStoreLimits(std::chrono::milliseconds sending, std::chrono::milliseconds reply) {
        sendingLimit_ = sending;
        replyLimit_ = reply;
    }
    // Goes up whenever a store's bytes move, also after the last one was
    // handed over and the socket still drains; readable from any thread.
    std::int64_t Activity() const { return activity_.load(); }
    // The last failure was a TLS certificate nobody vouches for.
    bool CertificateUntrusted() const { return certificateUntrusted_; }

    const QString& ErrorText() const { return error_; }
    // The directory the next operations work in ("" = login directory).
    const QString& CurrentDir() const { return dir_; }

private:
    void Reset();
    void ApplyCommon();
    QByteArray Url(const QString& name, bool directory) const;
    bool Perform(const char* what);
    bool Login(long useSsl);

    void* curl_ = nullptr;
    void* multi_ = nullptr;  // drives curl_ and keeps its connection
    const std::atomic<bool>* cancel_ = nullptr;
    FtpConnection connection_;
    QString dir_;
    QString error_;
    char errorBuffer_[256] = {};
    bool connected_ = false;
    bool certificateUntrusted_ = false;
    std::chrono::milliseconds sendingLimit_{10000};
    std::chrono::milliseconds replyLimit_{60000};
    std::atomic<std::int64_t> activity_{0};
    FtpTls tls_ = FtpTls::Unknown;
    int lastCode_ = 0;  // libcurl's code of the last Perform
public:
    // The sockets libcurl opened through the client; closed under the lock,
    // so Interrupt never touches a number already reused.
    // While a store runs, a data socket libcurl closes is only shut for
    // writing and kept, so that its send queue shows the server still
    // taking bytes; the store closes it at its end.
    struct Sockets {
        std::mutex lock;
        std::set<int> open;
        bool holdClosed = false;
        std::set<int> held;
    };

private:
    Sockets sockets_;
};

}  // namespace vormand
