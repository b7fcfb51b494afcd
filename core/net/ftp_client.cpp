// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/net/ftp_client.h"

#include "core/support/app_data.h"
#include "core/texts/string_table.h"

#include <algorithm>
#include <curl/curl.h>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace vormand {

namespace {

CURL* Handle(void* p) { return static_cast<CURL*>(p); }
CURLM* Multi(void* p) { return static_cast<CURLM*>(p); }

// The longest wait for the sockets in one round. libcurl's own perform
// waits up to a second, and its FTP code at times leaves the control
// connection out of that wait after EPSV or PASV: the reply is there but
// the file waits a full second. Short rounds bound that loss.
constexpr int kPollCeilingMs = 10;

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

QByteArray Escaped(const QString& component) {
    return QByteArray(component.toUtf8()).toPercentEncoding();
}

// A listing longer than this is no folder a person made: the transfer is
// stopped (an error) instead of filling memory with a server's stream.
constexpr qsizetype kMaxListingBytes = 16 << 20;

size_t CollectBody(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<QByteArray*>(user);
    const size_t n = size * count;
    if (n > size_t(kMaxListingBytes - body->size())) return 0;
    body->append(data, static_cast<qsizetype>(n));
    return n;
}

// Names and fields go into FTP commands: a CR or LF would end the command
// and start another one on the server.
bool HasControl(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) return true;
    return false;
}

size_t DropBody(char*, size_t size, size_t count, void*) { return size * count; }

// Bytes handed to the kernel that the server has not taken yet: the send
// queues of the open sockets and of the data sockets libcurl has closed.
long long QueuedBytes(FtpClient::Sockets& sockets) {
    const std::lock_guard<std::mutex> lock(sockets.lock);
    long long queued = 0;
    for (const std::set<int>* fds : {&sockets.open, &sockets.held}) {
        for (const int fd : *fds) {
            int bytes = 0;
            if (ioctl(fd, SIOCOUTQ, &bytes) == 0) queued += bytes;
        }
    }
    return queued;
}

struct StoreProgress {
    std::atomic<std::int64_t>* bytesSent;
    const std::atomic<bool>* cancel;
    FtpClient::Sockets* sockets;
    std::atomic<std::int64_t>* activity;
    curl_off_t size;
    std::chrono::milliseconds sendingLimit;
    std::chrono::milliseconds replyLimit;
    curl_off_t lastUploaded = -1;
    long long lastQueued = -1;
    std::chrono::steady_clock::time_point lastMoved = std::chrono::steady_clock::now();
    bool timedOut = false;
};

int OnStoreProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
    auto* progress = static_cast<StoreProgress*>(user);
    // A slow server leaves most of a file in the socket's queue for long
    // after libcurl handed it over: only what left it counts as sent.
    const long long queued = QueuedBytes(*progress->sockets);
    if (progress->bytesSent) progress->bytesSent->store(std::max<std::int64_t>(0, std::int64_t(uploaded) - queued));
    if (progress->cancel && progress->cancel->load()) return 1;
    // Time-outs count from the last byte that moved: handed to the socket,
    // or leaving its queue for the server.
    const auto now = std::chrono::steady_clock::now();
    if (uploaded != progress->lastUploaded || queued != progress->lastQueued) {
        progress->lastUploaded = uploaded;
        progress->lastQueued = queued;
        progress->lastMoved = now;
        progress->activity->fetch_add(1);
    }
    const auto limit = uploaded >= progress->size ? progress->replyLimit : progress->sendingLimit;
    if (now - progress->lastMoved > limit) {
        progress->timedOut = true;
        return 1;
    }
    return 0;
}

int OnCancelCheck(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* cancel = static_cast<const std::atomic<bool>*>(user);
    return cancel && cancel->load() ? 1 : 0;
}

curl_socket_t OpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
    auto* sockets = static_cast<FtpClient::Sockets*>(user);
    const int fd = socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd < 0) return CURL_SOCKET_BAD;
    const std::lock_guard<std::mutex> lock(sockets->lock);
    sockets->open.insert(fd);
    return fd;
}

int CloseSocket(void* user, curl_socket_t fd) {
    auto* sockets = static_cast<FtpClient::Sockets*>(user);
    const std::lock_guard<std::mutex> lock(sockets->lock);
    if (sockets->holdClosed) {
        // The peer sees the end of the data as with close(); the queue stays
        // readable until the store ends.
        shutdown(fd, SHUT_WR);
        sockets->held.insert(fd);
        return 0;
    }
    sockets->open.erase(fd);
    return close(fd);
}

void CloseHeld(FtpClient::Sockets& sockets) {
    const std::lock_guard<std::mutex> lock(sockets.lock);
    sockets.holdClosed = false;
    for (const int fd : sockets.held) {
        sockets.open.erase(fd);
        close(fd);
    }
    sockets.held.clear();
}

}  // namespace

int FtpPortFromText(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return 21;
    bool ok = false;
    const int port = trimmed.toInt(&ok);
    return ok && port > 0 && port < 65536 ? port : 21;
}

FtpClient::FtpClient() { GlobalInit(); }

FtpClient::~FtpClient() { Disconnect(); }

void FtpClient::Interrupt() {
    const std::lock_guard<std::mutex> lock(sockets_.lock);
    for (const int fd : sockets_.open) shutdown(fd, SHUT_RDWR);
}

void FtpClient::Disconnect() {
    // A cancelled session does not wait for a server that may never answer.
    if (cancel_ && cancel_->load()) Interrupt();
    // The connection lives in the multi handle's cache: closing it sends QUIT.
    if (multi_) curl_multi_cleanup(Multi(multi_));
    if (curl_) curl_easy_cleanup(Handle(curl_));
    multi_ = nullptr;
    curl_ = nullptr;
    connected_ = false;
    dir_.clear();
}

QByteArray FtpClient::Url(const QString& name, bool directory) const {
    QByteArray url = "ftp://" + connection_.host.trimmed().toUtf8() + ':' +
                     QByteArray::number(FtpPortFromText(connection_.port)) + '/';
    if (!dir_.isEmpty()) url += Escaped(dir_) + '/';
    if (!name.isEmpty()) url += Escaped(name) + (directory ? "/" : "");
    return url;
}

void FtpClient::Reset() {
    CURL* curl = Handle(curl_);
    // Keeps the connection and the session; clears what one operation set.
    curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(curl, CURLOPT_QUOTE, nullptr);
    curl_easy_setopt(curl, CURLOPT_DIRLISTONLY, 0L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, DropBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_READDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, cancel_ ? 0L : 1L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, cancel_ ? OnCancelCheck : nullptr);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, cancel_);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(-1));
    errorBuffer_[0] = 0;
}

void FtpClient::ApplyCommon() {
    CURL* curl = Handle(curl_);
    const QByteArray user = connection_.user.toUtf8();
    const QByteArray password = connection_.password.toUtf8();
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer_);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, OpenSocket);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &sockets_);
    curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, CloseSocket);
    curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, &sockets_);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A cancel during a slow name lookup leaves the resolver thread behind
    // instead of waiting for it.
    curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(curl, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    // No byte for 10 s counts as a lost connection.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 10L);
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_USERNAME, user.isEmpty() ? "anonymous" : user.constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(curl, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
    if (!connection_.caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, connection_.caFile.toLocal8Bit().constData());
    curl_easy_setopt(curl, CURLOPT_FTP_USE_EPSV, 1L);
    curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024L);
    if (connection_.proxyEnabled && !connection_.proxyHost.trimmed().isEmpty()) {
        QString host = connection_.proxyHost.trimmed();
        const bool http = host.startsWith(QLatin1String("http://"), Qt::CaseInsensitive);
        if (!http && !host.contains(QLatin1String("://"))) host.prepend(QLatin1String("socks5h://"));
        bool ok = false;
        const long port = connection_.proxyPort.trimmed().toLong(&ok);
        curl_easy_setopt(curl, CURLOPT_PROXY, host.toUtf8().constData());
        curl_easy_setopt(curl, CURLOPT_PROXYPORT, ok ? port : 0L);
        curl_easy_setopt(curl, CURLOPT_HTTPPROXYTUNNEL, http ? 1L : 0L);
        if (!connection_.proxyUser.isEmpty()) {
            curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, connection_.proxyUser.toUtf8().constData());
            curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, connection_.proxyPassword.toUtf8().constData());
        }
    } else {
        // Neither the environment's proxy nor an old one.
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
    }
}

bool FtpClient::Perform(const char* what) {
    // Only the transfer's own end message makes a success.
    CURLcode code = CURLE_FAILED_INIT;
    if (curl_multi_add_handle(Multi(multi_), Handle(curl_)) == CURLM_OK) {
        int running = 1;
        while (running) {
            if (curl_multi_perform(Multi(multi_), &running) != CURLM_OK) break;
            if (running) curl_multi_poll(Multi(multi_), nullptr, 0, kPollCeilingMs, nullptr);
        }
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(Multi(multi_), &left))
            if (message->msg == CURLMSG_DONE && message->easy_handle == Handle(curl_)) code = message->data.result;
        curl_multi_remove_handle(Multi(multi_), Handle(curl_));
    }
    lastCode_ = code;
    if (code == CURLE_OK) return true;
    certificateUntrusted_ = code == CURLE_PEER_FAILED_VERIFICATION;
    error_ = QString::fromLatin1(what) + QLatin1String(": ") +
             QString::fromUtf8(errorBuffer_[0] ? errorBuffer_ : curl_easy_strerror(code));
    return false;
}

bool FtpClient::Connect(const FtpConnection& connection) {
    Disconnect();
    connection_ = connection;
    error_.clear();
    certificateUntrusted_ = false;
    for (const QString* field : {&connection.host, &connection.port, &connection.user, &connection.password,
                                 &connection.proxyHost, &connection.proxyPort, &connection.proxyUser,
                                 &connection.proxyPassword}) {
        if (HasControl(*field)) {
            error_ = QStringLiteral("connect: a setting holds a control character");
            return false;
        }
    }
    tls_ = FtpTls::Unknown;
    // Without a password nothing secret goes out: TLS when offered, as before.
    const bool secret = !connection.password.isEmpty();
    if (!Login(secret ? CURLUSESSL_ALL : CURLUSESSL_TRY)) {
        // Refused before USER and PASS: the password has not left.
        if (!secret || lastCode_ != CURLE_USE_SSL_FAILED) return false;
        tls_ = FtpTls::Refused;
        if (connection.spokeTls) {
            error_ = Str(StringId::MSG_FTP_TLS_REFUSED_NOW);
            return false;
        }
        if (!connection.plainAllowed) {
            error_ = Str(StringId::MSG_FTP_TLS_NOT_OFFERED);
            return false;
        }
        if (!Login(CURLUSESSL_NONE)) return false;
        connected_ = true;
        return true;
    }
    if (secret) tls_ = FtpTls::Used;
    connected_ = true;
    return true;
}

bool FtpClient::Login(long useSsl) {
    Disconnect();
    curl_ = curl_easy_init();
    multi_ = curl_multi_init();
    if (!curl_ || !multi_) {
        error_ = QStringLiteral("no FTP client");
        return false;
    }
    ApplyCommon();
    Reset();
    curl_easy_setopt(Handle(curl_), CURLOPT_USE_SSL, useSsl);
    // Logs in without a transfer; "*" lets a server without UTF-8 support
    // refuse the option without failing the login.
    curl_slist* quote = curl_slist_append(nullptr, "*OPTS UTF8 ON");
    curl_easy_setopt(Handle(curl_), CURLOPT_URL, Url(QString(), false).constData());
    curl_easy_setopt(Handle(curl_), CURLOPT_NOBODY, 1L);
    curl_easy_setopt(Handle(curl_), CURLOPT_QUOTE, quote);
    const bool ok = Perform("connect");
    curl_easy_setopt(Handle(curl_), CURLOPT_QUOTE, nullptr);
    curl_slist_free_all(quote);
    if (!ok) {
        const QString error = error_;
        Disconnect();
        error_ = error;
        return false;
    }
    return true;
}

std::optional<int> FtpClient::ChangeDir(const QString& name) {
    if (!curl_) return std::nullopt;
    if (HasControl(name)) {
        error_ = QStringLiteral("CWD: the name holds a control character");
        return std::nullopt;
    }
    Reset();
    const QString previous = dir_;
    dir_.clear();
    curl_easy_setopt(Handle(curl_), CURLOPT_URL, Url(name, true).constData());
    curl_easy_setopt(Handle(curl_), CURLOPT_NOBODY, 1L);
    if (!Perform("CWD")) {
        dir_ = previous;
        return std::nullopt;
    }
    long code = 0;
    curl_easy_getinfo(Handle(curl_), CURLINFO_RESPONSE_CODE, &code);
    dir_ = name;
    // An empty path changes nothing: the login reply is the last one.
    return name.isEmpty() ? 250 : static_cast<int>(code);
}

bool FtpClient::MakeDir(const QString& name) {
    if (!curl_) return false;
    if (HasControl(name) || name.isEmpty()) {
        error_ = QStringLiteral("MKD: the name holds a control character");
        return false;
    }
    Reset();
    const QByteArray command = "MKD " + name.toUtf8();
    curl_slist* quote = curl_slist_append(nullptr, command.constData());
    curl_easy_setopt(Handle(curl_), CURLOPT_URL, Url(QString(), false).constData());
    curl_easy_setopt(Handle(curl_), CURLOPT_NOBODY, 1L);
    curl_easy_setopt(Handle(curl_), CURLOPT_QUOTE, quote);
    const bool ok = Perform("MKD");
    curl_easy_setopt(Handle(curl_), CURLOPT_QUOTE, nullptr);
    curl_slist_free_all(quote);
    return ok;
}

std::optional<QByteArray> FtpClient::List() {
    if (!curl_) return std::nullopt;
    Reset();
    QByteArray body;
    curl_easy_setopt(Handle(curl_), CURLOPT_URL, Url(QString(), false).constData());
    curl_easy_setopt(Handle(curl_), CURLOPT_WRITEFUNCTION, CollectBody);
    curl_easy_setopt(Handle(curl_), CURLOPT_WRITEDATA, &body);
    if (!Perform("LIST")) {
        if (body.size() >= kMaxListingBytes - (1 << 16)) {
            error_ = QStringLiteral("LIST: the listing is longer than %1 MiB").arg(kMaxListingBytes >> 20);
            WriteLog(QStringLiteral("предел достигнут на FTP-сервере %1: список папки длиннее %2 МиБ, не дочитан")
                         .arg(connection_.host.trimmed())
                         .arg(kMaxListingBytes >> 20));
        }
        return std::nullopt;
    }
    return body;
}

bool FtpClient::Store(const QString& localPath, const QString& remoteName, std::atomic<std::int64_t>* bytesSent,
                      const std::atomic<bool>* cancel) {
    if (!curl_) return false;
    if (remoteName.contains(u'/') || remoteName == QLatin1String(".") || remoteName == QLatin1String("..") ||
        remoteName.isEmpty() || HasControl(remoteName)) {
        error_ = QStringLiteral("STOR: unsafe name");
        return false;
    }
    FILE* file = std::fopen(localPath.toLocal8Bit().constData(), "rb");
    if (!file) {
        error_ = QStringLiteral("STOR: cannot read ") + localPath;
        return false;
    }
    std::fseek(file, 0, SEEK_END);
    const curl_off_t size = ftello(file);
    std::fseek(file, 0, SEEK_SET);
    Reset();
    StoreProgress progress{bytesSent, cancel, &sockets_, &activity_, size, sendingLimit_, replyLimit_};
    // The store's own limits (OnStoreProgress) decide; libcurl's reply
    // limit would count the server's draining as silence.
    curl_easy_setopt(Handle(curl_), CURLOPT_SERVER_RESPONSE_TIMEOUT, 3600L);
    curl_easy_setopt(Handle(curl_), CURLOPT_LOW_SPEED_TIME, 0L);
    {
        const std::lock_guard<std::mutex> lock(sockets_.lock);
        sockets_.holdClosed = true;
    }
    curl_easy_setopt(Handle(curl_), CURLOPT_URL, Url(remoteName, false).constData());
    curl_easy_setopt(Handle(curl_), CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(Handle(curl_), CURLOPT_READDATA, file);
    curl_easy_setopt(Handle(curl_), CURLOPT_READFUNCTION, nullptr);
    curl_easy_setopt(Handle(curl_), CURLOPT_INFILESIZE_LARGE, size);
    curl_easy_setopt(Handle(curl_), CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(Handle(curl_), CURLOPT_XFERINFOFUNCTION, OnStoreProgress);
    curl_easy_setopt(Handle(curl_), CURLOPT_XFERINFODATA, &progress);
    const bool ok = Perform("STOR");
    CloseHeld(sockets_);
    curl_easy_setopt(Handle(curl_), CURLOPT_SERVER_RESPONSE_TIMEOUT, 10L);
    curl_easy_setopt(Handle(curl_), CURLOPT_LOW_SPEED_TIME, 10L);
    std::fclose(file);
    if (!ok && progress.timedOut) {
        error_ = progress.lastUploaded >= size ? QStringLiteral("STOR: no reply from the server")
                                               : QStringLiteral("STOR: no byte moved");
    }
    if (!ok) return false;
    // A short store is a failed one, even when the server said nothing.
    curl_off_t sent = 0;
    curl_easy_getinfo(Handle(curl_), CURLINFO_SIZE_UPLOAD_T, &sent);
    if (sent != size) {
        error_ = QStringLiteral("STOR: %1 of %2 bytes sent").arg(sent).arg(size);
        return false;
    }
    return true;
}

}  // namespace vormand
