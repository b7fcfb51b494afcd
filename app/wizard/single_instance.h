// SPDX-License-Identifier: GPL-3.0-or-later
// One running copy per user: a second start hands its SOURCE argument to the
// first, which raises its window, and ends.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace vormand::app {

// The fixed name of the instance socket (26 letters and digits).
inline constexpr char kInstanceName[] = "ZorvVormandSingleInstance1";

// The socket's path: in the user's private runtime folder, else in a
// private folder of the user's in the temporary folder. Empty when neither
// is to be had (a folder of that name belongs to someone else): every start
// then runs a window of its own.
QString InstanceSocketPath();

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& socketPath = InstanceSocketPath(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // Hands source to a running copy of the same user; true when one took
    // it.
    bool SendToRunning(const QString& source, int timeoutMs = 2000) const;
    // Becomes the running copy; false when the socket cannot be made (or
    // there is no path for it).
    bool Listen();

signals:
    // A second start asked to raise the window (source may be empty).
    void activationRequested(const QString& source);

private:
    void OnConnection();

    QString socketPath_;
    QLocalServer* server_ = nullptr;
};

}  // namespace vormand::app
