// SPDX-License-Identifier: GPL-3.0-or-later
// The instance socket's folder and peer: a second start hands its source only
// to a copy of the same user, through a folder nobody else could have made.
// Another user is played by a child of the test that becomes nobody (so those
// cases need root, as in CI).
#include "app/wizard/single_instance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using vormand::app::InstanceSocketPath;
using vormand::app::SingleInstance;

namespace {

constexpr uid_t kNobody = 65534;

QString SocketIn(const QString& folder) { return folder + u'/' + QLatin1StringView(vormand::app::kInstanceName); }

int ModeOf(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode) : -1;
}

// Another user's program listening at a socket path, in a child that is
// nobody. With makeFolder it first makes the socket's folder, open to all,
// as a user who got to the name first would. The first connection's bytes
// come back through Received().
class ForeignServer {
public:
    ForeignServer(const QString& socketPath, bool makeFolder) {
        const QByteArray path = QFile::encodeName(socketPath);
        const QByteArray folder = QFile::encodeName(QFileInfo(socketPath).path());
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(report_) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::alarm(30);  // a test that failed half-way leaves no child behind
            ::close(ready[0]);
            ::close(report_[0]);
            if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                ::setresuid(kNobody, kNobody, kNobody) != 0)
                ::_exit(1);
            if (makeFolder && (::mkdir(folder.constData(), 0777) != 0 || ::chmod(folder.constData(), 0777) != 0))
                ::_exit(1);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            if (size_t(path.size()) >= sizeof address.sun_path) ::_exit(1);
            memcpy(address.sun_path, path.constData(), size_t(path.size()));
            const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (listening < 0 || ::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                ::chmod(path.constData(), 0777) != 0 || ::listen(listening, 8) != 0 || ::write(ready[1], "r", 1) != 1)
                ::_exit(1);
            const int peer = ::accept(listening, nullptr, nullptr);
            char bytes[512];
            ssize_t n = 0;
            while (peer >= 0 && (n = ::read(peer, bytes, sizeof bytes)) > 0)
                if (::write(report_[1], bytes, size_t(n)) != n) ::_exit(1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(report_[1]);
        char byte = 0;
        listening_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        socketPath_ = path;
    }

    ~ForeignServer() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        ::close(report_[0]);
    }

    bool Listening() const { return listening_; }

    // What the first connection sent. A connection of the test's own goes in
    // behind any other, so the child answers even when nobody else came.
    QByteArray Received() {
        const int probe = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        memcpy(address.sun_path, socketPath_.constData(), size_t(socketPath_.size()));
        ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::close(probe);
        QByteArray received;
        char bytes[512];
        ssize_t n = 0;
        while ((n = ::read(report_[0], bytes, sizeof bytes)) > 0) received.append(bytes, n);
        return received;
    }

private:
    pid_t pid_ = -1;
    int report_[2] = {-1, -1};
    bool listening_ = false;
    QByteArray socketPath_;
};

}  // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

private:
    // The temporary folder stands in for /tmp (sticky, open to all), and the
    // session has no runtime folder (none named, and the one Qt would make
    // in the temporary folder is taken): the socket goes to the fallback.
    QTemporaryDir tmp_;
    QByteArray savedTmp_;
    QByteArray savedRuntime_;

    QString Fallback() const { return tmp_.filePath(u"vormand-%1"_s.arg(::getuid())); }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(tmp_.isValid());
        QCOMPARE(::chmod(QFile::encodeName(tmp_.path()).constData(), 01777), 0);
        savedTmp_ = qgetenv("TMPDIR");
        savedRuntime_ = qgetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(tmp_.path()));
        qunsetenv("XDG_RUNTIME_DIR");
        const passwd* user = ::getpwuid(::getuid());
        QVERIFY(user);
        QFile taken(tmp_.filePath(u"runtime-"_s + QFile::decodeName(user->pw_name)));
        QVERIFY(taken.open(QIODevice::WriteOnly));
        QVERIFY2(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).isEmpty(),
                 "Qt gave a runtime folder: the fallback would not be reached");
    }

    void cleanupTestCase() {
        qputenv("TMPDIR", savedTmp_);
        if (!savedRuntime_.isEmpty()) qputenv("XDG_RUNTIME_DIR", savedRuntime_);
    }

    void cleanup() {
        ::unlink(QFile::encodeName(Fallback()).constData());  // the symlink or file
        QDir(Fallback()).removeRecursively();
    }

    void fallbackFolderOnlyWhenPrivate_data() {
        QTest::addColumn<QString>("made");  // what is at the fallback's name before the start
        QTest::addColumn<bool>("used");
        QTest::newRow("nothing: made private") << u"none"_s << true;
        QTest::newRow("own, 0700") << u"0700"_s << true;
        QTest::newRow("own, 0755 (an older copy's)") << u"0755"_s << true;
        QTest::newRow("own, but open to all") << u"0777"_s << false;
        QTest::newRow("own, but group-writable") << u"0770"_s << false;
        QTest::newRow("symlink to an own private folder") << u"symlink"_s << false;
        QTest::newRow("a file") << u"file"_s << false;
        QTest::newRow("another user's, 0700") << u"foreign"_s << false;
    }

    void fallbackFolderOnlyWhenPrivate() {
        QFETCH(QString, made);
        QFETCH(bool, used);
        const QByteArray folder = QFile::encodeName(Fallback());
        if (made == u"symlink"_s) {
            const QByteArray target = QFile::encodeName(tmp_.filePath(u"mine"_s));
            QVERIFY(::mkdir(target.constData(), 0700) == 0 || errno == EEXIST);
            QCOMPARE(::symlink(target.constData(), folder.constData()), 0);
        } else if (made == u"file"_s) {
            QFile file(Fallback());
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (made == u"foreign"_s) {
            if (::geteuid() != 0) QSKIP("giving a folder to another user needs root");
            QCOMPARE(::mkdir(folder.constData(), 0700), 0);
            QCOMPARE(::chown(folder.constData(), kNobody, kNobody), 0);
        } else if (made != u"none"_s) {
            QCOMPARE(::mkdir(folder.constData(), 0700), 0);
            QCOMPARE(::chmod(folder.constData(), mode_t(made.toInt(nullptr, 8))), 0);
        }
        const QString path = InstanceSocketPath();
        if (!used) {
            QVERIFY2(path.isEmpty(), qPrintable(path));
            SingleInstance instance(path);
            QVERIFY(!instance.SendToRunning(u"/dev/sdz1"_s, 500));
            QVERIFY(!instance.Listen());
            return;
        }
        QCOMPARE(path, SocketIn(Fallback()));
        if (made == u"none"_s) QCOMPARE(ModeOf(Fallback()), int(S_IFDIR | 0700));
        SingleInstance first(path);
        QVERIFY(first.Listen());
    }

    // A second start of this user hands its source to nobody else's socket,
    // and so starts a window of its own.
    void sourceIsNotHandedToAnotherUser_data() {
        QTest::addColumn<bool>("throughFallback");
        QTest::newRow("their fallback folder, made first") << true;
        QTest::newRow("their socket, in a shared folder") << false;
    }

    void sourceIsNotHandedToAnotherUser() {
        QFETCH(bool, throughFallback);
        if (::geteuid() != 0) QSKIP("playing another user needs root");
        QString socketPath = SocketIn(Fallback());
        if (!throughFallback) {
            const QString shared = tmp_.filePath(u"shared"_s);
            QVERIFY(QDir().mkpath(shared));
            QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 0777), 0);
            socketPath = SocketIn(shared);
        }
        ForeignServer theirs(socketPath, throughFallback);
        QVERIFY(theirs.Listening());
        if (throughFallback) QVERIFY(InstanceSocketPath().isEmpty());
        SingleInstance second(throughFallback ? InstanceSocketPath() : socketPath);
        QVERIFY(!second.SendToRunning(u"/dev/sdz1"_s, 2000));
        QCOMPARE(theirs.Received(), QByteArray());
        if (throughFallback) {
            QVERIFY(!second.Listen());
            QCOMPARE(ModeOf(Fallback()), int(S_IFDIR | 0777));  // theirs, left alone
        }
    }
};

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "single_instance_test.moc"
