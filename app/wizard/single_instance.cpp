// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/wizard/single_instance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <cerrno>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vormand::app {

namespace {

constexpr qint64 kMaxMessage = 8192;

// Only a copy started by the same user may raise the window.
bool PeerIsSameUser(const QLocalSocket& socket) {
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    if (getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == getuid();
}

// Without a runtime folder (Qt checks that one's owner and mode) the socket
// goes to one of ours in the temporary folder. Any local user may have made
// that name first; a folder of theirs would hand them the source of every
// start. Used only when it is a real folder of this user that nobody else
// may write to; else none.
QString FallbackFolder() {
    const QString folder = QDir::tempPath() + QStringLiteral("/vormand-%1").arg(getuid());
    const QByteArray path = QFile::encodeName(folder);
    struct stat info {};
    if ((::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) || ::lstat(path.constData(), &info) != 0)
        return {};
    if (!S_ISDIR(info.st_mode) || info.st_uid != getuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        qWarning("vormand: %s is not a private folder of this user; this copy runs on its own", path.constData());
        return {};
    }
    return folder;
}

}  // namespace

QString InstanceSocketPath() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = FallbackFolder();
    if (folder.isEmpty()) return {};
    return folder + u'/' + QLatin1StringView(kInstanceName);
}

SingleInstance::SingleInstance(const QString& socketPath, QObject* parent) : QObject(parent), socketPath_(socketPath) {}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();
}

bool SingleInstance::SendToRunning(const QString& source, int timeoutMs) const {
    if (socketPath_.isEmpty()) return false;
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(timeoutMs)) return false;
    // A socket another user (root too) listens on is no copy of ours: the
    // source is not theirs to know.
    if (!PeerIsSameUser(socket)) {
        socket.abort();
        return false;
    }
    socket.write(source.toUtf8() + '\n');
    socket.waitForBytesWritten(timeoutMs);
    // The running copy closes the connection once it has read the line.
    socket.waitForDisconnected(timeoutMs);
    return true;
}

bool SingleInstance::Listen() {
    if (socketPath_.isEmpty()) return false;
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath_)) {
        // A socket left by a copy that crashed: nobody answers on it.
        QLocalServer::removeServer(socketPath_);
        if (!server_->listen(socketPath_)) return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::OnConnection);
    return true;
}

void SingleInstance::OnConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!PeerIsSameUser(*socket)) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxMessage) socket->abort();
                return;
            }
            const QString source = QString::fromUtf8(socket->readLine(kMaxMessage)).trimmed();
            socket->disconnectFromServer();
            emit activationRequested(source);
        });
    }
}

}  // namespace vormand::app
