#pragma once

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace wendlow {

// Process file descriptors. Called through syscall(2): the C library's declarations of
// Debian 12 lack C linkage for C++.
inline int openPidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0U)); }

inline int sendSignalThroughPidfd(int pidfd, int signalNumber) {
    return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, signalNumber, nullptr, 0U));
}

}  // namespace wendlow
