// SPDX-License-Identifier: GPL-3.0-or-later
// The upload against a real FTP server (pyftpdlib) on 127.0.0.1, with TLS,
// and through real SOCKS5 and HTTP CONNECT proxies, all started here.
#include "core/net/ftp_upload.h"
#include "core/sources/write_gate.h"
#include "qt_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>

namespace vormand {
namespace {

using Server = TestServer;

QByteArray Bytes(qint64 size, quint32 seed) {
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    random.fillRange(reinterpret_cast<quint32*>(data.data()), size / 4);
    return data;
}

void WriteFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// A file as a restore into the working folder leaves it: written and
// recorded as the program's own.
void WriteRestored(const QString& path, const QByteArray& data) {
    WriteFile(path, data);
    FolderManifest(QFileInfo(path).absolutePath()).Record(path);
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

using Ask = std::function<bool(StringId)>;
const Ask kYes = [](StringId) { return true; };

// Runs one upload to its end in the test's own event loop, answering its
// questions with ask.
FtpResult RunUpload(FtpUpload& upload, const FtpConnection& connection, const QString& remote, const QString& local,
                    const Ask& ask = kYes) {
    std::optional<FtpResult> result;
    QEventLoop loop;
    QObject context;
    QObject::connect(&upload, &FtpUpload::question, &context, [&](StringId id) { upload.Answer(ask(id)); });
    QObject::connect(&upload, &FtpUpload::finished, &context, [&](const FtpResult& r) {
        result = r;
        loop.quit();
    });
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    upload.Start(connection, remote, local);
    // Start only sets the sequence going.
    EXPECT_TRUE(upload.IsRunning());
    EXPECT_FALSE(result.has_value());
    loop.exec();
    EXPECT_TRUE(result.has_value()) << "the upload never ended";
    EXPECT_FALSE(upload.IsRunning());
    FtpResult none;
    none.error = QStringLiteral("no end");
    return result.value_or(none);
}

class FtpUploadTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_ = CoreApplicationIfNone();
        ASSERT_TRUE(root_.isValid() && local_.isValid());
        // A self-signed certificate for 127.0.0.1 the client is told to trust.
        pem_ = work_.filePath(QStringLiteral("server.pem"));
        QProcess openssl;
        openssl.setStandardErrorFile(QProcess::nullDevice());
        openssl.start(QStringLiteral("openssl"),
                                    {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                                     QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                                     QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                                     QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                                     QStringLiteral("-keyout"), pem_, QStringLiteral("-out"), pem_ + ".crt"});
        ASSERT_TRUE(openssl.waitForFinished(60000) && openssl.exitCode() == 0);
        QFile key(pem_), crt(pem_ + ".crt");
        ASSERT_TRUE(key.open(QIODevice::Append) && crt.open(QIODevice::ReadOnly));
        key.write(crt.readAll());
    }

    FtpConnection Connection(int port) const {
        FtpConnection c;
        c.host = QStringLiteral("127.0.0.1");
        c.port = QString::number(port);
        c.user = QStringLiteral("user");
        c.password = QStringLiteral("secret");
        c.caFile = pem_ + ".crt";
        // The test servers speak plain FTP unless told otherwise: the user
        // has agreed, the question has its own test.
        c.plainAllowed = true;
        return c;
    }

    std::unique_ptr<Server> StartFtp(bool tls = false, const QString& dataLog = QString(),
                                     const QStringList& more = {}) {
        QStringList args{QStringLiteral("--root"), root_.path()};
        if (tls) args << QStringLiteral("--tls") << pem_;
        if (!dataLog.isEmpty()) args << QStringLiteral("--data-log") << dataLog;
        args << more;
        auto server = std::make_unique<Server>(QStringLiteral("ftp_server.py"), args);
        EXPECT_GT(server->Port(), 0);
        return server;
    }

    // Files with Cyrillic names and one with a space.
    std::map<QString, QByteArray> FillLocal(qint64 size = 300000) {
        std::map<QString, QByteArray> files;
        const QStringList names{QStringLiteral("Фото отпуск.jpg"), QStringLiteral("документ.docx"),
                                QStringLiteral("plain name.txt")};
        quint32 seed = 1;
        for (const QString& name : names) {
            files[name] = Bytes(size + seed, seed);
            WriteRestored(local_.filePath(name), files[name]);
            ++seed;
        }
        return files;
    }

    std::unique_ptr<QCoreApplication> app_;
    QTemporaryDir work_;
    QTemporaryDir root_;
    QTemporaryDir local_;
    QString pem_;
};

TEST_F(FtpUploadTest, CyrillicNamesArriveByteIdenticalInACreatedFolder) {
    auto server = StartFtp();
    const auto files = FillLocal();
    // The user's own file in the working folder stays there and is not sent.
    WriteFile(local_.filePath(QStringLiteral("my_own_photo.jpg")), "the user's");
    FtpUpload upload;
    QStringList log;
    QObject::connect(&upload, &FtpUpload::status, [&](const QString& line) { log << line; });
    std::vector<StringId> asked;
    const QString folder = QStringLiteral("Восстановленные файлы");
    const FtpResult result = RunUpload(upload, Connection(server->Port()), folder, local_.path(), [&](StringId id) {
        asked.push_back(id);
        return true;
    });
    EXPECT_EQ(result.outcome, FtpOutcome::Sent) << result.error.toStdString();
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(result.unsent.isEmpty());
    EXPECT_EQ(result.sentFiles, 3);
    for (const auto& [name, bytes] : files) EXPECT_EQ(ReadFile(root_.filePath(folder + "/" + name)), bytes) << name.toStdString();
    EXPECT_EQ(QDir(root_.filePath(folder)).entryList(QDir::Files | QDir::Hidden).size(), 3);
    EXPECT_EQ(ReadFile(local_.filePath(QStringLiteral("my_own_photo.jpg"))), QByteArray("the user's"));
    EXPECT_TRUE(log.contains(QString::fromUtf8("Указанной папки не существует на сервере. Папка будет создана")));
    for (const QString& line : log) EXPECT_FALSE(line.contains(QStringLiteral("secret"))) << line.toStdString();
}

TEST_F(FtpUploadTest, ClashQuestionBothAnswersAndACancelWhileItIsOpen) {
    auto server = StartFtp();
    const auto files = FillLocal(1000);
    const QString folder = QStringLiteral("dir");
    QDir(root_.path()).mkdir(folder);
    // The server holds an older copy of one of the files.
    WriteFile(root_.filePath(folder + QStringLiteral("/документ.docx")), "old");
    enum class Reply { No, CancelThenYes, Yes };
    for (const Reply reply : {Reply::No, Reply::CancelThenYes, Reply::Yes}) {
        FtpUpload upload;
        std::vector<StringId> asked;
        const FtpResult result = RunUpload(upload, Connection(server->Port()), folder, local_.path(), [&](StringId id) {
            asked.push_back(id);
            // The window closed while the question was up: a late Yes changes nothing.
            if (reply == Reply::CancelThenYes) upload.Cancel();
            return reply != Reply::No;
        });
        ASSERT_EQ(asked, std::vector<StringId>{StringId::MSG_COPY_FILE_RENAME});
        const FtpOutcome expected[] = {FtpOutcome::ClashDeclined, FtpOutcome::Cancelled, FtpOutcome::Sent};
        EXPECT_EQ(result.outcome, expected[static_cast<int>(reply)]);
        EXPECT_EQ(ReadFile(root_.filePath(folder + QStringLiteral("/документ.docx"))),
                  reply == Reply::Yes ? files.at(QStringLiteral("документ.docx")) : QByteArray("old"));
    }
    // The substring rule: a.jpg clashes with a listing holding aa.jpg.
    EXPECT_TRUE(NamesClash("-rw-r--r-- 1 u g 3 Jan 1 00:00 aa.jpg\r\n", {QStringLiteral("a.jpg")}));
    EXPECT_FALSE(NamesClash("-rw-r--r-- 1 u g 3 Jan 1 00:00 b.jpg\r\n", {QStringLiteral("a.jpg")}));
}

TEST_F(FtpUploadTest, WrongPasswordOrNoServerIsNoConnection) {
    auto server = StartFtp();
    FillLocal(100);
    FtpConnection wrong = Connection(server->Port());
    wrong.password = QStringLiteral("wrong");
    FtpConnection closed = Connection(server->Port());
    server->Stop();
    server = StartFtp();
    wrong.port = QString::number(server->Port());
    for (const FtpConnection& connection : {wrong, closed}) {
        FtpUpload upload;
        const FtpResult result = RunUpload(upload, connection, QStringLiteral("x"), local_.path());
        EXPECT_EQ(result.outcome, FtpOutcome::NoConnect);
        EXPECT_FALSE(result.error.isEmpty());
    }
    EXPECT_FALSE(QDir(root_.filePath(QStringLiteral("x"))).exists());
}

TEST_F(FtpUploadTest, ServerStoppedMidTransferNamesTheFilesNotSent) {
    auto server = StartFtp();
    const auto files = FillLocal(24 << 20);
    FtpUpload upload;
    // Killed as soon as the first file is announced.
    QObject::connect(&upload, &FtpUpload::status, [&](const QString& line) {
        if (line.startsWith(QString::fromUtf8("Передается файл"))) server->Stop();
    });
    const FtpResult result = RunUpload(upload, Connection(server->Port()), QStringLiteral("dir"), local_.path());
    EXPECT_EQ(result.outcome, FtpOutcome::Aborted);
    ASSERT_FALSE(result.unsent.isEmpty());
    EXPECT_EQ(result.sentFiles + result.unsent.size(), 3);
    for (const auto& [name, bytes] : files) {
        const QByteArray arrived = ReadFile(root_.filePath(QStringLiteral("dir/") + name));
        if (result.unsent.contains(name)) {
            EXPECT_NE(arrived, bytes) << name.toStdString();
        } else {
            EXPECT_EQ(arrived, bytes) << name.toStdString();
        }
    }
}

// A server that leaves QUIT unanswered (10 s until libcurl would give up):
// neither the result nor the upload's end waits for it, after a full upload
// and with the connection left open after the folder was declined.
TEST_F(FtpUploadTest, ServerSilentAtTheCloseHoldsNothingBack) {
    const auto files = FillLocal(1000);
    struct Case {
        bool tls;
        const char* perm;  // without "m" the folder cannot be made
        FtpOutcome outcome;
    };
    for (const Case& c : {Case{false, "elradfmw", FtpOutcome::Sent}, Case{true, "elrw", FtpOutcome::FolderDeclined}}) {
        QStringList args{QStringLiteral("--root"), root_.path(), QStringLiteral("--perm"), QLatin1String(c.perm),
                         QStringLiteral("--silent-quit")};
        if (c.tls) args << QStringLiteral("--tls") << pem_;
        Server server(QStringLiteral("ftp_server.py"), args);
        ASSERT_GT(server.Port(), 0);
        const QString folder = QStringLiteral("quiet%1").arg(c.tls);
        QElapsedTimer clock;
        clock.start();
        {
            FtpUpload upload;
            const FtpResult result = RunUpload(upload, Connection(server.Port()), folder, local_.path(),
                                               [](StringId) { return false; });
            EXPECT_EQ(result.outcome, c.outcome) << result.error.toStdString();
            if (c.outcome == FtpOutcome::Sent) {
                EXPECT_TRUE(result.unsent.isEmpty());
                for (const auto& [name, bytes] : files) EXPECT_EQ(ReadFile(root_.filePath(folder + "/" + name)), bytes);
            }
        }
        EXPECT_LT(clock.elapsed(), 5000) << c.tls;
    }
}

TEST_F(FtpUploadTest, TransferGoesThroughTheProxyGiven) {
    auto server = StartFtp();
    const auto files = FillLocal(5000);
    struct Case {
        const char* scheme;
        const char* user;
    };
    for (const Case& c : {Case{"", "proxyuser"}, Case{"http://", nullptr}}) {
        const QString log = work_.filePath(QStringLiteral("proxy-%1.log").arg(QLatin1String(c.scheme).isEmpty()));
        QStringList args{QStringLiteral("--log"), log};
        if (c.user) args << QStringLiteral("--user") << QLatin1String(c.user) << QStringLiteral("--password") << QStringLiteral("pw");
        Server proxy(QStringLiteral("proxy.py"), args);
        ASSERT_GT(proxy.Port(), 0);
        FtpConnection connection = Connection(server->Port());
        connection.proxyEnabled = true;
        connection.proxyHost = QLatin1String(c.scheme) + QStringLiteral("127.0.0.1");
        connection.proxyPort = QString::number(proxy.Port());
        connection.proxyUser = QLatin1String(c.user);
        connection.proxyPassword = QStringLiteral("pw");
        const QString folder = QStringLiteral("via") + QLatin1String(c.scheme).left(4);
        FtpUpload upload;
        const FtpResult result = RunUpload(upload, connection, folder, local_.path());
        EXPECT_EQ(result.outcome, FtpOutcome::Sent) << c.scheme << result.error.toStdString();
        for (const auto& [name, bytes] : files) EXPECT_EQ(ReadFile(root_.filePath(folder + "/" + name)), bytes);
        // The control connection and the data connections all went through it.
        const QList<QByteArray> lines = ReadFile(log).split('\n');
        EXPECT_GE(lines.size(), 1 + 1 + 3) << c.scheme;
        EXPECT_TRUE(lines.contains("127.0.0.1:" + QByteArray::number(server->Port()))) << c.scheme;
    }
}

// A server that stops taking bytes: nothing moves for longer than the stall
// limit, or the user cancels. Neither is a success, and every file is named.
TEST_F(FtpUploadTest, StalledOrCancelledTransferIsNoSuccess) {
    FillLocal(200000);
    Server server(QStringLiteral("ftp_server.py"),
                  {QStringLiteral("--root"), root_.path(), QStringLiteral("--stop-after"), QStringLiteral("50000")});
    ASSERT_GT(server.Port(), 0);
    for (const bool userCancels : {false, true}) {
        FtpUpload upload;
        upload.SetStallLimitMs(1500);
        // The socket's buffers may take the whole file before the server stops.
        upload.SetReplyWaitMs(1500);
        if (userCancels) {
            QObject::connect(&upload, &FtpUpload::progress, &upload, [&](int, const TimeLabels&) { upload.Cancel(); });
        }
        const FtpResult result = RunUpload(upload, Connection(server.Port()), QStringLiteral("slow"), local_.path());
        EXPECT_EQ(result.outcome, userCancels ? FtpOutcome::Cancelled : FtpOutcome::Aborted);
        EXPECT_EQ(result.unsent.size(), 3);
        EXPECT_EQ(result.sentFiles, 0);
    }
}

// Slow servers whose bytes keep moving are no time-out: one that writes each
// file out for 15 s before it answers, one that takes in 60 KB a second (the
// socket takes the whole file at once and drains for some 15 s). Both end in
// success with identical files; a shorter wait for the reply is a time-out
// counted from the last byte that moved.
TEST_F(FtpUploadTest, SlowServersThatKeepMovingSucceed) {
    struct Case {
        const char* name;
        QStringList args;
        qint64 size;
        qint64 replyWaitMs;
        FtpOutcome outcome;
    };
    const Case cases[] = {
        {"reply after 15 s", {QStringLiteral("--store-reply-delay"), QStringLiteral("15")}, 1000, 60000, FtpOutcome::Sent},
        {"60 KB/s", {QStringLiteral("--read-limit"), QStringLiteral("61440")}, 900000, 60000, FtpOutcome::Sent},
        {"reply after 15 s, 2 s wait", {QStringLiteral("--store-reply-delay"), QStringLiteral("15")}, 1000, 2000,
         FtpOutcome::Aborted},
    };
    int n = 0;
    for (const Case& c : cases) {
        QTemporaryDir local;
        const QByteArray bytes = Bytes(c.size, 40 + n);
        WriteRestored(local.filePath(QStringLiteral("файл.bin")), bytes);
        Server server(QStringLiteral("ftp_server.py"), QStringList{QStringLiteral("--root"), root_.path()} + c.args);
        ASSERT_GT(server.Port(), 0);
        const QString folder = QStringLiteral("slow%1").arg(n++);
        FtpUpload upload;
        upload.SetReplyWaitMs(c.replyWaitMs);
        QElapsedTimer clock;
        clock.start();
        int percentAt3s = -1;
        QObject::connect(&upload, &FtpUpload::progress, &upload, [&](int percent, const TimeLabels&) {
            if (clock.elapsed() < 3000) percentAt3s = percent;
        });
        const FtpResult result = RunUpload(upload, Connection(server.Port()), folder, local.path());
        EXPECT_EQ(result.outcome, c.outcome) << c.name << ": " << result.error.toStdString();
        // The gauge follows what the server took, not what the socket queued.
        if (c.size > 100000) {
            EXPECT_LT(percentAt3s, 50) << c.name;
        }
        if (c.outcome == FtpOutcome::Sent) {
            EXPECT_EQ(ReadFile(root_.filePath(folder + QStringLiteral("/файл.bin"))), bytes) << c.name;
        } else {
            EXPECT_TRUE(result.error.contains(QStringLiteral("no reply"))) << result.error.toStdString();
            EXPECT_LT(clock.elapsed(), 10000) << c.name;
        }
    }
}

// TLS when the server offers it: the login, the listing and every store run
// encrypted (PROT P on the data connections), and a certificate nobody
// vouches for is refused rather than silently dropped to plain FTP.
TEST_F(FtpUploadTest, TlsTransferEncryptsTheFilesWithTheCertificateChecked) {
    const QString dataLog = work_.filePath(QStringLiteral("data.log"));
    auto server = StartFtp(true, dataLog);
    const auto files = FillLocal(3 << 20);
    const QString folder = QStringLiteral("Папка");
    QDir(root_.path()).mkdir(folder);
    WriteFile(root_.filePath(folder + QStringLiteral("/старый.txt")), "old");
    FtpUpload upload;
    const FtpResult result = RunUpload(upload, Connection(server->Port()), folder, local_.path());
    ASSERT_EQ(result.outcome, FtpOutcome::Sent) << result.error.toStdString();
    for (const auto& [name, bytes] : files) EXPECT_EQ(ReadFile(root_.filePath(folder + "/" + name)), bytes) << name.toStdString();
    // One listing (the clash check in an existing folder) and three stores.
    QList<QByteArray> lines = ReadFile(dataLog).split('\n');
    lines.removeAll(QByteArray());
    ASSERT_EQ(lines.size(), 4) << ReadFile(dataLog).toStdString();
    qint64 received = 0;
    for (const QByteArray& line : lines) {
        EXPECT_TRUE(line.startsWith("tls ")) << line.toStdString();
        received += line.split(' ').value(1).toLongLong();
    }
    qint64 total = 0;
    for (const auto& [name, bytes] : files) total += bytes.size();
    EXPECT_EQ(received, total);

    FtpConnection untrusted = Connection(server->Port());
    untrusted.caFile.clear();
    FtpUpload refused;
    const FtpResult refusal = RunUpload(refused, untrusted, folder, local_.path());
    EXPECT_EQ(refusal.outcome, FtpOutcome::NoConnect);
    EXPECT_TRUE(refusal.untrustedCertificate) << refusal.error.toStdString();
}

// Accepts connections and never says a word: the login step hangs there.
class SilentServer {
public:
    SilentServer() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(fd_, 4) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~SilentServer() { close(fd_); }
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// The user's cancel and the stall limit reach a step that waits on the
// server, long before the server's own 10-second reply limit would.
TEST_F(FtpUploadTest, CancelAndStallLimitEndAHangingStep) {
    SilentServer silent;
    ASSERT_GT(silent.Port(), 0);
    FillLocal(100);
    for (const bool userCancels : {true, false}) {
        FtpUpload upload;
        upload.SetStallLimitMs(userCancels ? 60000 : 800);
        if (userCancels) QTimer::singleShot(300, &upload, [&] { upload.Cancel(); });
        QElapsedTimer clock;
        clock.start();
        const FtpResult result = RunUpload(upload, Connection(silent.Port()), QStringLiteral("x"), local_.path());
        EXPECT_EQ(result.outcome, userCancels ? FtpOutcome::Cancelled : FtpOutcome::NoConnect);
        EXPECT_LT(clock.elapsed(), 8000) << userCancels;
    }
}

TEST_F(FtpUploadTest, ProxyThatRefusesIsNoConnection) {
    auto server = StartFtp();
    FillLocal(100);
    Server proxy(QStringLiteral("proxy.py"), {QStringLiteral("--log"), work_.filePath(QStringLiteral("p.log")),
                                              QStringLiteral("--user"), QStringLiteral("u"), QStringLiteral("--password"),
                                              QStringLiteral("right")});
    FtpConnection connection = Connection(server->Port());
    connection.proxyEnabled = true;
    connection.proxyHost = QStringLiteral("127.0.0.1");
    connection.proxyPort = QString::number(proxy.Port());
    connection.proxyUser = QStringLiteral("u");
    connection.proxyPassword = QStringLiteral("wrong");
    FtpUpload upload;
    EXPECT_EQ(RunUpload(upload, connection, QStringLiteral("d"), local_.path()).outcome, FtpOutcome::NoConnect);
}

TEST(FtpFolderUrl, HostPortUserAndFolderButNoPassword) {
    FtpConnection c;
    c.host = QStringLiteral(" ftp.example.com ");
    c.port = QStringLiteral("2121");
    c.user = QStringLiteral("ivan");
    c.password = QStringLiteral("secret");
    EXPECT_EQ(FtpFolderUrl(c, QStringLiteral("Фото 2026")).toString(QUrl::FullyEncoded),
              QStringLiteral("ftp://ivan@ftp.example.com:2121/%D0%A4%D0%BE%D1%82%D0%BE%202026/"));
    c.user = QStringLiteral("anonymous");
    c.port.clear();
    EXPECT_EQ(FtpFolderUrl(c, QString()).toString(), QStringLiteral("ftp://ftp.example.com:21/"));
    c.host.clear();
    EXPECT_FALSE(FtpFolderUrl(c, QStringLiteral("x")).isValid());
}

// A server that refuses TLS (or a path that strips it): the password is not
// sent until the user agrees. No ends the attempt and Yes logs in; both are
// kept for the server, a No until the user edits the server; a server that
// once spoke TLS and now refuses it is refused without a question. Every time, no PASS reaches the server unasked.
TEST_F(FtpUploadTest, PasswordGoesInClearOnlyWithTheUsersYes) {
    const QString commands = work_.filePath(QStringLiteral("commands.log"));
    auto plain = StartFtp(false, QString(), {QStringLiteral("--command-log"), commands});
    FillLocal(1000);
    QSettings store(work_.filePath(QStringLiteral("servers.ini")), QSettings::IniFormat);
    FtpConnection connection = Connection(plain->Port());
    connection.plainAllowed = false;
    const auto passes = [&] { return ReadFile(commands).count("PASS "); };
    struct Case {
        const char* what;
        bool edited;  // the user edited the server before this attempt
        bool answer;
        int questions;
        FtpOutcome outcome;
        int passes;
    };
    const Case cases[] = {
        {"No: nothing sent", false, false, 1, FtpOutcome::NoConnect, 0},
        {"No kept: refused unasked", false, true, 0, FtpOutcome::NoConnect, 0},
        {"Server edited: asked again, Yes logs in", true, true, 1, FtpOutcome::Sent, 1},
        {"Yes kept: not asked again", false, false, 0, FtpOutcome::Sent, 2},
        {"An edit leaves a Yes kept", true, false, 0, FtpOutcome::Sent, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.edited) ForgetPlainPasswordNo(store, connection);
        FtpUpload upload;
        upload.SetServerStore(&store);
        int asked = 0;
        // A folder of its own each time: no clash question.
        const QString folder = QStringLiteral("d%1").arg(&c - cases);
        const FtpResult result = RunUpload(upload, connection, folder, local_.path(), [&](StringId id) {
            EXPECT_EQ(id, StringId::MSG_FTP_PLAIN_PASSWORD);
            ++asked;
            return c.answer;
        });
        EXPECT_EQ(asked, c.questions);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.plainDeclined, c.outcome == FtpOutcome::NoConnect);
        EXPECT_EQ(passes(), c.passes);
    }

    // The same address once answered with TLS: now refused outright.
    QSettings other(work_.filePath(QStringLiteral("other.ini")), QSettings::IniFormat);
    auto tls = StartFtp(true);
    FtpConnection secure = Connection(tls->Port());
    secure.plainAllowed = false;
    {
        FtpUpload upload;
        upload.SetServerStore(&other);
        EXPECT_EQ(RunUpload(upload, secure, QStringLiteral("d"), local_.path()).outcome, FtpOutcome::Sent);
    }
    tls->Stop();
    const QString stripped = work_.filePath(QStringLiteral("stripped.log"));
    auto now = StartFtp(false, QString(), {QStringLiteral("--command-log"), stripped});
    // The server keeps its port: the stored entry names the old one.
    other.setValue(QStringLiteral("FtpServers/127.0.0.1%3A") + QString::number(now->Port()),
                   other.value(QStringLiteral("FtpServers/127.0.0.1%3A") + QString::number(tls->Port())));
    FtpConnection later = Connection(now->Port());
    later.plainAllowed = false;
    FtpUpload upload;
    upload.SetServerStore(&other);
    int asked = 0;
    const FtpResult result = RunUpload(upload, later, QStringLiteral("d"), local_.path(), [&](StringId) {
        ++asked;
        return true;
    });
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(result.outcome, FtpOutcome::NoConnect);
    EXPECT_EQ(result.error, Str(StringId::MSG_FTP_TLS_REFUSED_NOW));  // in the language shown
    EXPECT_EQ(ReadFile(stripped).count("PASS "), 0);
}

// Hostile servers and fields: an endless listing ends with an error at a
// bounded size; a CR or LF in a folder name or a setting never reaches the
// server as a second command.
TEST_F(FtpUploadTest, EndlessListingAndControlCharactersAreRefused) {
    const QString commands = work_.filePath(QStringLiteral("commands.log"));
    auto server = StartFtp(false, QString(),
                           {QStringLiteral("--endless-list"), QStringLiteral("--command-log"), commands});
    FtpClient client;
    ASSERT_TRUE(client.Connect(Connection(server->Port()))) << client.ErrorText().toStdString();
    EXPECT_FALSE(client.List().has_value());
    EXPECT_TRUE(client.ErrorText().contains(QStringLiteral("MiB"))) << client.ErrorText().toStdString();

    ASSERT_TRUE(client.Connect(Connection(server->Port())));
    const QString injected = QStringLiteral("new\r\nDELE victim.txt");
    EXPECT_FALSE(client.MakeDir(injected));
    EXPECT_FALSE(client.ChangeDir(injected).has_value());
    EXPECT_FALSE(client.MakeDir(QStringLiteral("tab\there")));
    client.Disconnect();
    FtpConnection field = Connection(server->Port());
    field.user = QStringLiteral("user\r\nDELE victim.txt");
    EXPECT_FALSE(client.Connect(field));
    EXPECT_EQ(ReadFile(commands).count("DELE"), 0) << ReadFile(commands).toStdString();
}

TEST(FtpPort, FieldText) {
    EXPECT_EQ(FtpPortFromText(QString()), 21);
    EXPECT_EQ(FtpPortFromText(QStringLiteral("abc")), 21);
    EXPECT_EQ(FtpPortFromText(QStringLiteral(" 2121 ")), 2121);
    EXPECT_EQ(FtpPortFromText(QStringLiteral("99999")), 21);
}

}  // namespace
}  // namespace vormand
