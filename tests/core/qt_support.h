// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the core tests that need Qt's event loop: the application
// object, running the loop until something holds, and the tests' own
// servers (tests/servers/*.py).
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

// The application object a test's event loop needs, unless one is up.
inline std::unique_ptr<QCoreApplication> CoreApplicationIfNone() {
    static int argc = 1;
    static char name[] = "core_tests";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance()) return nullptr;
    return std::make_unique<QCoreApplication>(argc, argv);
}

// Runs the event loop until done() holds or ms passed.
inline bool RunUntil(const std::function<bool()>& done, int ms = 60000) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    poll.start(10);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    if (!done()) loop.exec();
    return done();
}

// A helper server that prints its port first; killed when it goes.
class TestServer {
public:
    TestServer(const QString& script, const QStringList& args) {
        process_.setProgram(QStringLiteral("/usr/bin/python3"));
        process_.setArguments(QStringList{qEnvironmentVariable("KOLVEX_SOURCE_DIR") + QStringLiteral("/tests/servers/") +
                                          script} +
                              args);
        process_.setStandardErrorFile(QProcess::nullDevice());
        process_.start();
        if (process_.waitForReadyRead(10000)) port_ = process_.readLine().trimmed().toInt();
    }
    ~TestServer() { Stop(); }
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;
    int Port() const { return port_; }
    void Stop() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished(5000);
    }

private:
    QProcess process_;
    int port_ = 0;
};
