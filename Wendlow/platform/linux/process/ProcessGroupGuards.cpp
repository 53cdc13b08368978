/*
 * Starts programs through guard processes and keeps a record for each guard. launch() starts the
 * guard, blocks for its first report, then leaves the rest to watches on the main context: one
 * reads how the program ended, the other reaps the guard. stopBegun() and graceOver() send the
 * guard one-letter words over the same socket. finish() closes the sockets, which tells the guards
 * that the shell is going, and waits for them under one shared deadline; the destructor and the
 * process's exit both call it.
 */
#include "platform/linux/process/ProcessGroupGuards.h"

#include "platform/linux/Pidfd.h"
#include "platform/linux/PrivateFiles.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>

#include "platform/linux/process/PosixSpawn.h"
#include "platform/linux/process/UniqueFd.h"

namespace wendlow {

constexpr const char* kGuardFileName = "wendlow-guard";
// How long the shell waits for a guard beyond its grace period.
constexpr double kGuardMarginSeconds = 1.0;

// Held by shared pointers, one in guards_ and one in each watch, so a callback's record stays
// valid even after it leaves the list.
struct ProcessGroupGuards::Guard {
    int pid = 0;
    UniqueFd pidfd;
    UniqueFd shellEnd;  // our end of the socket pair: closing it tells the guard the shell is going
    double graceSeconds = 0;
    // A GLib source id, like reportWatch: 0 means no source, and finish() removes only the others.
    guint reaper = 0;
    bool reaped = false;
    // How the child ended, as the guard, its parent, reports it once it has reaped it.
    guint reportWatch = 0;
    bool endReported = false;  // the report came, or none can come any more (the guard has gone)
    std::optional<int> waitStatus;
    std::vector<std::function<void(std::optional<int>)>> endWaits;
};

namespace {

using Guard = ProcessGroupGuards::Guard;

void reap(Guard& guard) {
    if (!guard.reaped) guard.reaped = reapThroughPidfd(guard.pidfd.get());
}

gboolean onGuardEnded(gint, GIOCondition, gpointer data) {
    Guard& guard = **static_cast<std::shared_ptr<Guard>*>(data);
    reap(guard);
    // The return value destroys the source, so its id is cleared for finish() not to remove it
    // again.
    guard.reaper = 0;
    return G_SOURCE_REMOVE;
}

void releaseGuard(gpointer data) { delete static_cast<std::shared_ptr<Guard>*>(data); }

enum GuardStep : std::int32_t { kStarted = 0, kFork = 1, kPidfd = 2, kExecute = 3, kEnded = 4 };
struct GuardReport {
    std::int32_t pid;
    std::int32_t step;
    std::int32_t error;
};

// The flag is set and the list emptied before the calls: a callback that registers another wait is
// answered at once and does not change the list being walked.
void endReported(Guard& guard) {
    guard.endReported = true;
    auto waits = std::exchange(guard.endWaits, {});
    for (auto& wait : waits) wait(guard.waitStatus);
}

// The guard's later report: how the child ended. Its socket's end, or an error, means none
// will come.
gboolean onGuardReport(gint fd, GIOCondition, gpointer data) {
    Guard& guard = **static_cast<std::shared_ptr<Guard>*>(data);
    for (;;) {
        GuardReport report{};
        ssize_t size = recv(fd, &report, sizeof report, MSG_DONTWAIT);
        if (size < 0 && errno == EINTR) continue;
        if (size < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
        if (size == static_cast<ssize_t>(sizeof report) && report.step == kEnded) {
            // For kEnded the error field carries the child's wait status, not an errno value.
            guard.waitStatus = report.error;
            break;
        }
        if (size <= 0) break;
    }
    guard.reportWatch = 0;
    endReported(guard);
    return G_SOURCE_REMOVE;
}

std::string seconds(double value) {
    // Writes a decimal point whatever the locale: 2.0 becomes "2.000" in the guard's arguments.
    char text[G_ASCII_DTOSTR_BUF_SIZE];
    return g_ascii_formatd(text, sizeof text, "%.3f", value);
}

// Every set of guards alive, so that the process's exit awaits them too when it comes
// without their owners being taken down first.
std::vector<ProcessGroupGuards*>& living() {
    // Never freed, so the list still exists when finishAllAtExit() runs, whatever static objects
    // are destroyed before it.
    static auto* all = new std::vector<ProcessGroupGuards*>;
    return *all;
}

void finishAllAtExit() {
    for (ProcessGroupGuards* guards : living()) guards->finish();
}

}  // namespace

ProcessGroupGuards::ProcessGroupGuards(std::string guardExecutable) : executable_(std::move(guardExecutable)) {
    // A local static, so the exit handler is registered once however many sets are made.
    static const bool registered = std::atexit(finishAllAtExit) == 0;
    (void)registered;
    living().push_back(this);
}

ProcessGroupGuards::~ProcessGroupGuards() {
    finish();
    auto& all = living();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

std::string ProcessGroupGuards::installedGuard() { return findPrivateFile(kGuardFileName, {}, true); }

namespace {

// Waits for the guard's report, and the program's pidfd with it.
std::optional<std::string> receiveReport(int socket, const SpawnRequest& program, Spawned& spawned) {
    GuardReport report{};
    iovec part{&report, sizeof report};
    union {
        char space[CMSG_SPACE(sizeof(int))];
        cmsghdr align;
    } control{};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.space;
    message.msg_controllen = sizeof control.space;
    ssize_t size = 0;
    do {
        size = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    } while (size < 0 && errno == EINTR);
    UniqueFd pidfd;
    // The descriptor gets an owner before the report is judged, so the error returns below close
    // it.
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
            pidfd.reset(fd);
        }
    }
    // A SOCK_SEQPACKET read returns one whole message, so another size means no report came; 0 is
    // the socket's end.
    if (size != static_cast<ssize_t>(sizeof report)) return std::string("the guard ended before the server started");
    switch (report.step) {
    case kStarted:
        if (!pidfd.valid() || report.pid <= 0) return std::string("the guard sent no pidfd");
        spawned.pid = report.pid;
        spawned.pidfd = std::move(pidfd);
        return std::nullopt;
    case kExecute: return program.executable + ": " + g_strerror(report.error);
    case kPidfd: return std::string("pidfd_open: ") + g_strerror(report.error);
    default: return std::string("fork: ") + g_strerror(report.error);
    }
}

void tell(const std::vector<std::shared_ptr<Guard>>& guards, int guardPid, char word) {
    for (const auto& guard : guards) {
        if (guard->pid != guardPid || !guard->shellEnd.valid()) continue;
        // A guard gone: nothing to tell.
        [[maybe_unused]] ssize_t written = send(guard->shellEnd.get(), &word, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
}

}  // namespace

// guardFailed is set where no guard could be started. An error from the report leaves it
// untouched: guardPid is set then, and the guard remains in guards_.
ProcessGroupGuards::Launched ProcessGroupGuards::launch(const SpawnRequest& program, double graceSeconds) {
    Launched launched;
    if (executable_.empty()) {
        launched.guardFailed = true;
        launched.error = "no guard program";
        return launched;
    }
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) {
        launched.guardFailed = true;
        launched.error = std::string("socketpair: ") + g_strerror(errno);
        return launched;
    }
    UniqueFd guardEnd(fds[1]);
    auto guard = std::make_shared<Guard>();
    guard->shellEnd.reset(fds[0]);
    guard->graceSeconds = graceSeconds;

    // The guard runs as the program will: its environment, working directory and streams.
    SpawnRequest request = program;
    request.executable = executable_;
    // With a grace period of 2.0 s, our process id 500 and socket 7, the guard gets "2.000 500 7
    // -- program arguments...". The socket's number holds in the guard because request.inherited
    // keeps that descriptor open across execve.
    request.arguments = {seconds(graceSeconds), std::to_string(getpid()), std::to_string(guardEnd.get()), "--",
                         program.executable};
    request.arguments.insert(request.arguments.end(), program.arguments.begin(), program.arguments.end());
    request.processGroup = 0;  // a group of its own, which the program starts in
    request.deathSignal = 0;   // the guard asks for its own
    request.inherited = {guardEnd.get()};
    Spawned spawned;
    if (auto error = spawnProgram(request, spawned)) {
        launched.guardFailed = true;
        launched.error = *error;
        return launched;
    }
    // Our copy of the guard's end must close before receiveReport(): while it is open, the death
    // of the guard would not end the socket, and the read would block for good.
    guardEnd.reset();
    guard->pid = spawned.pid;
    guard->pidfd = std::move(spawned.pidfd);
    guard->reaper = g_unix_fd_add_full(G_PRIORITY_DEFAULT, guard->pidfd.get(), G_IO_IN, onGuardEnded,
                                       new std::shared_ptr<Guard>(guard), releaseGuard);
    // Tracked before the report is read, since a guard whose program failed to start must be
    // reaped as well.
    guards_.push_back(guard);
    launched.guardPid = guard->pid;
    launched.error = receiveReport(guard->shellEnd.get(), program, launched.program);
    if (!launched.error) {
        // Ahead of everything at default priority, as the child's own end.
        guard->reportWatch =
            g_unix_fd_add_full(G_PRIORITY_HIGH, guard->shellEnd.get(), GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
                               onGuardReport, new std::shared_ptr<Guard>(guard), releaseGuard);
    }
    return launched;
}

// Answers at once if the end is known, if no watch will read a report (as after a failed start),
// or if no guard has this process id. Otherwise onGuardReport() makes the call later.
void ProcessGroupGuards::whenChildEndReported(int guardPid, std::function<void(std::optional<int>)> onReport) {
    for (const auto& guard : guards_) {
        if (guard->pid != guardPid) continue;
        if (guard->endReported || !guard->reportWatch) {
            onReport(guard->waitStatus);
        } else {
            guard->endWaits.push_back(std::move(onReport));
        }
        return;
    }
    onReport(std::nullopt);
}

void ProcessGroupGuards::stopBegun(int guardPid) { tell(guards_, guardPid, 't'); }

void ProcessGroupGuards::graceOver(int guardPid) { tell(guards_, guardPid, 'k'); }

bool ProcessGroupGuards::running(int guardPid) const {
    for (const auto& guard : guards_) {
        if (guard->pid != guardPid) continue;
        if (guard->reaped) return false;
        pollfd ended{guard->pidfd.get(), POLLIN, 0};
        // A pidfd becomes readable when its process ends, so a poll that finds nothing ready means
        // the guard still runs.
        return poll(&ended, 1, 0) == 0;
    }
    return false;
}

void ProcessGroupGuards::finish() {
    if (guards_.empty()) return;
    double longest = 0;
    for (const auto& guard : guards_) {
        // The watch goes before the socket closes, so the main loop never polls a closed
        // descriptor.
        if (guard->reportWatch != 0) g_source_remove(std::exchange(guard->reportWatch, 0U));
        guard->shellEnd.reset();
        longest = std::max(longest, guard->graceSeconds);
    }
    // Every socket is closed by now, so the guards finish side by side and one deadline serves
    // them all: grace periods of 2.0 s and 5.0 s give 6.0 s in total.
    const gint64 deadline =
        g_get_monotonic_time() + static_cast<gint64>((longest + kGuardMarginSeconds) * G_USEC_PER_SEC);
    for (const auto& guard : guards_) {
        while (!guard->reaped) {
            gint64 left = (deadline - g_get_monotonic_time()) / 1000;
            if (left <= 0) break;
            pollfd ended{guard->pidfd.get(), POLLIN, 0};
            // Waits at most a second a round; the loop then works out the time left again, also
            // after a signal cut the poll short.
            int ready = poll(&ended, 1, static_cast<int>(std::min<gint64>(left, 1000)));
            if (ready < 0 && errno != EINTR) break;
            if (ready > 0) reap(*guard);
        }
        if (guard->reaper != 0) g_source_remove(std::exchange(guard->reaper, 0U));
    }
    // With the list empty, a later call, such as the destructor's after awaitGuards(), returns at
    // once.
    guards_.clear();
}

}  // namespace wendlow
