#include "platform/linux/process/ProcessGroupGuards.h"

#include "platform/linux/PrivateFiles.h"
#include "platform/linux/process/Pidfd.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/linux/process/PosixSpawn.h"
#include "platform/linux/process/UniqueFd.h"

namespace wendlow {

constexpr const char* kGuardFileName = "wendlow-guard";
// How long the shell waits for a guard beyond its grace period.
constexpr double kGuardMarginSeconds = 1.0;

struct ProcessGroupGuards::Guard {
    int pid = 0;
    UniqueFd pidfd;
    UniqueFd shellEnd;  // the pipe's writing end: closing it tells the guard the shell is going
    double graceSeconds = 0;
    guint reaper = 0;
    bool reaped = false;
};

namespace {

using Guard = ProcessGroupGuards::Guard;

void reap(Guard& guard) {
    if (!guard.reaped) guard.reaped = reapThroughPidfd(guard.pidfd.get());
}

gboolean onGuardEnded(gint, GIOCondition, gpointer data) {
    Guard& guard = **static_cast<std::shared_ptr<Guard>*>(data);
    reap(guard);
    guard.reaper = 0;
    return G_SOURCE_REMOVE;
}

void releaseGuard(gpointer data) { delete static_cast<std::shared_ptr<Guard>*>(data); }

std::string seconds(double value) {
    char text[G_ASCII_DTOSTR_BUF_SIZE];
    return g_ascii_formatd(text, sizeof text, "%.3f", value);
}

// Every set of guards alive, so that the process's exit awaits them too when it comes
// without their owners being taken down first.
std::vector<ProcessGroupGuards*>& living() {
    static auto* all = new std::vector<ProcessGroupGuards*>;
    return *all;
}

void finishAllAtExit() {
    for (ProcessGroupGuards* guards : living()) guards->finish();
}

}  // namespace

ProcessGroupGuards::ProcessGroupGuards(std::string guardExecutable) : executable_(std::move(guardExecutable)) {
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

ProcessGroupGuards::Started ProcessGroupGuards::start(double graceSeconds) {
    Started started;
    if (executable_.empty()) {
        started.error = "no guard program";
        return started;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        started.error = std::string("pipe: ") + g_strerror(errno);
        return started;
    }
    UniqueFd guardEnd(fds[0]);
    auto guard = std::make_shared<Guard>();
    guard->shellEnd.reset(fds[1]);
    guard->graceSeconds = graceSeconds;

    SpawnRequest request;
    request.executable = executable_;
    request.arguments = {seconds(graceSeconds), std::to_string(getpid()), std::to_string(guardEnd.get())};
    request.processGroup = 0;  // a group of its own, for the child to join
    request.inherited = {guardEnd.get()};
    // Its standard streams are ours; it writes to them only when it is misused.
    Spawned spawned;
    if (auto error = spawnProgram(request, spawned)) {
        started.error = *error;
        return started;
    }
    guard->pid = spawned.pid;
    guard->pidfd = std::move(spawned.pidfd);
    guard->reaper = g_unix_fd_add_full(G_PRIORITY_DEFAULT, guard->pidfd.get(), G_IO_IN, onGuardEnded,
                                       new std::shared_ptr<Guard>(guard), releaseGuard);
    guards_.push_back(guard);
    started.pid = guard->pid;
    return started;
}

void ProcessGroupGuards::childEnded(int guardPid) {
    for (const auto& guard : guards_) {
        if (guard->pid != guardPid || !guard->shellEnd.valid()) continue;
        const char ended = 'e';
        // A full pipe (it never is: one byte per guard) or a guard gone: nothing to tell.
        [[maybe_unused]] ssize_t written = write(guard->shellEnd.get(), &ended, 1);
    }
}

bool ProcessGroupGuards::running(int guardPid) const {
    for (const auto& guard : guards_) {
        if (guard->pid != guardPid) continue;
        if (guard->reaped) return false;
        pollfd ended{guard->pidfd.get(), POLLIN, 0};
        return poll(&ended, 1, 0) == 0;
    }
    return false;
}

void ProcessGroupGuards::finish() {
    if (guards_.empty()) return;
    double longest = 0;
    for (const auto& guard : guards_) {
        guard->shellEnd.reset();
        longest = std::max(longest, guard->graceSeconds);
    }
    const gint64 deadline =
        g_get_monotonic_time() + static_cast<gint64>((longest + kGuardMarginSeconds) * G_USEC_PER_SEC);
    for (const auto& guard : guards_) {
        while (!guard->reaped) {
            gint64 left = (deadline - g_get_monotonic_time()) / 1000;
            if (left <= 0) break;
            pollfd ended{guard->pidfd.get(), POLLIN, 0};
            int ready = poll(&ended, 1, static_cast<int>(std::min<gint64>(left, 1000)));
            if (ready < 0 && errno != EINTR) break;
            if (ready > 0) reap(*guard);
        }
        if (guard->reaper != 0) g_source_remove(std::exchange(guard->reaper, 0U));
    }
    guards_.clear();
}

}  // namespace wendlow
