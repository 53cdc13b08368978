#pragma once

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace wendlow {

// Process file descriptors. Called through syscall(2): the C library's declarations of
// Debian 12 lack C linkage for C++.
inline int openPidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0U)); }

inline int sendSignalThroughPidfd(int pidfd, int signalNumber) {
    return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, signalNumber, nullptr, 0U));
}

// Reaps the process behind `pidfd` if it has ended, without blocking. True once it is gone:
// reaped now (then `reaped`, when given, tells how it ended), or already reaped by the
// system (SIGCHLD ignored); false while it still runs.
inline bool reapThroughPidfd(int pidfd, siginfo_t* reaped = nullptr) {
    siginfo_t info{};
    int result = 0;
    do {
        result = waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG);
    } while (result != 0 && errno == EINTR);
    if (reaped && result == 0) *reaped = info;
    return (result == 0 && info.si_pid != 0) || (result != 0 && errno == ECHILD);
}

}  // namespace wendlow
