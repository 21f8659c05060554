#pragma once

#include <QProcess>
#include <csignal>
#include <sys/types.h>

namespace glimmerpad::testing {

// Sends `signal` to the process with `pid` alone. A process that is gone has
// no id (QProcess answers 0), and kill() with 0 or less would signal the
// test's own process group, test runner included: nothing is sent then.
inline bool signalProcess(qint64 pid, int signal) {
    if (pid <= 0) return false;
    return ::kill(static_cast<pid_t>(pid), signal) == 0;
}

inline bool signalProcess(const QProcess& process, int signal) { return signalProcess(process.processId(), signal); }

}  // namespace glimmerpad::testing
