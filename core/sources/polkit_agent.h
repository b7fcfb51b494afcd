// SPDX-License-Identifier: GPL-3.0-or-later
// A polkit agent on the terminal for this process alone. Opening a device
// through UDisks2 may need the user's password; on a desktop its own agent
// asks, at a bare terminal nobody would: pkttyagent, registered for our
// process (as a fallback to the desktop's agent inside a login session),
// asks there instead and is stopped afterwards.
#pragma once

#include <memory>

#include <sys/types.h>

namespace vormand {

class TerminalPolkitAgent {
public:
    // Starts pkttyagent for this process and waits until it is registered,
    // at most timeoutMs. Nothing when it is not installed, could not register
    // or did not say so in time. Its command line holds only this process's
    // id and start time.
    static std::unique_ptr<TerminalPolkitAgent> Start(int timeoutMs = 10000);
    ~TerminalPolkitAgent();
    TerminalPolkitAgent(const TerminalPolkitAgent&) = delete;
    TerminalPolkitAgent& operator=(const TerminalPolkitAgent&) = delete;

    pid_t pid() const { return pid_; }

private:
    explicit TerminalPolkitAgent(pid_t pid) : pid_(pid) {}
    pid_t pid_;
};

}  // namespace vormand
