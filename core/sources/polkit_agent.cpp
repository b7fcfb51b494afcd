// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/sources/polkit_agent.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QStandardPaths>

#include <cerrno>
#include <chrono>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vormand {

namespace {

// The agent's side of the pipe it closes once registered.
constexpr int kNotifyFd = 3;

// "PID,START_TIME": polkit then cannot take a later process with our id for us.
QByteArray ProcessSubject() {
    const QByteArray pid = QByteArray::number(::getpid());
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly)) return pid;
    const QByteArray line = stat.readAll();
    // The name in parentheses may hold spaces: fields count from its end.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0) return pid;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // starttime is field 22 of the whole line, the 20th after the name.
    if (fields.size() < 20) return pid;
    bool ok = false;
    fields[19].toULongLong(&ok);
    return ok ? pid + ',' + fields[19] : pid;
}

// polkit hands a fallback agent a question only for a subject in a login
// session (where the desktop's own agent would come first); outside one the
// agent must be registered plainly or it is never asked.
bool InLoginSession() {
    QFile groups(QStringLiteral("/proc/self/cgroup"));
    if (!groups.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = groups.readAll();
    return text.contains("/session-") && text.contains(".scope");
}

// Asks the agent to go, and makes it go when it does not within a second.
void Stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        const pid_t done = ::waitpid(pid, nullptr, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) return;
        ::usleep(10000);
    }
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Whether the agent is still there (it leaves at once when it cannot
// register); one that has gone is reaped here.
bool Alive(pid_t pid) {
    pid_t done;
    while ((done = ::waitpid(pid, nullptr, WNOHANG)) < 0 && errno == EINTR) {
    }
    return done == 0;
}

}  // namespace

std::unique_ptr<TerminalPolkitAgent> TerminalPolkitAgent::Start(int timeoutMs) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pkttyagent"));
    if (program.isEmpty()) return nullptr;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return nullptr;
    // Above the descriptors the child gets, so that dup2 really copies it.
    const int writeEnd = ::fcntl(fds[1], F_DUPFD_CLOEXEC, kNotifyFd + 1);
    ::close(fds[1]);
    if (writeEnd < 0) {
        ::close(fds[0]);
        return nullptr;
    }

    const QByteArray path = QFile::encodeName(program);
    const QByteArray notify = QByteArray::number(kNotifyFd);
    const QByteArray subject = ProcessSubject();
    std::vector<char*> argv{const_cast<char*>("pkttyagent"), const_cast<char*>("--notify-fd"),
                            const_cast<char*>(notify.data()), const_cast<char*>("--process"),
                            const_cast<char*>(subject.data())};
    if (InLoginSession()) argv.push_back(const_cast<char*>("--fallback"));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writeEnd, kNotifyFd);
    // Whatever this process blocks or ignores, the agent answers Ctrl-C and
    // the request to stop.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, path.constData(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(writeEnd);
    if (spawned != 0) {
        ::close(fds[0]);
        return nullptr;
    }

    // Ready when its end of the pipe closes: registered, or gone.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool closed = false;
    while (!closed) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        pollfd wait{fds[0], POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char byte;
        const ssize_t got = ::read(fds[0], &byte, 1);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) closed = true;
    }
    ::close(fds[0]);
    if (!Alive(pid)) return nullptr;
    if (closed) return std::unique_ptr<TerminalPolkitAgent>(new TerminalPolkitAgent(pid));
    Stop(pid);
    return nullptr;
}

TerminalPolkitAgent::~TerminalPolkitAgent() { Stop(pid_); }

}  // namespace vormand
