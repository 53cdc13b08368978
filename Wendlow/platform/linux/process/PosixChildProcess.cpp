#include "platform/linux/process/PosixChildProcess.h"

#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/linux/Pidfd.h"
#include "platform/linux/process/PipeOutput.h"
#include "platform/linux/process/PosixSpawn.h"
#include "platform/linux/process/ProcessGroupGuards.h"
#include "platform/linux/process/UniqueFd.h"

namespace wendlow {

// Shared by the process object and the main-loop source that watches the child, so that
// neither depends on the other: a child is reaped and its end reported even after its
// process object has gone. Main thread only, but for the two flags and the pidfd, which
// isRunning() and waitUntilExit() read from any thread.
struct PosixChildProcess::State {
    explicit State(MainQueue& queue) : mainQueue(queue) {}

    MainQueue& mainQueue;
    std::atomic<bool> launched{false};
    std::atomic<bool> endHandled{false};
    std::atomic<int> pid{0};
    // Set before `launched`; kept open until the state goes: a signal through it after the
    // reaping fails harmlessly.
    UniqueFd pidfd;
    guint watch = 0;
    std::function<void()> terminationHandler;
    std::vector<std::function<void()>> exitWaits;
    // The output the child wrote before it ended is read before its end is reported.
    std::vector<std::weak_ptr<PipeOutput>> outputs;
    std::shared_ptr<ProcessGroupGuards> guards;
    int guardPid = 0;
    std::optional<ProcessTermination> termination;  // main thread, once reaped
};

namespace {

using State = PosixChildProcess::State;

// Called once the pidfd is readable, so the child has ended whatever the answer (an error
// means the system reaped it already, because SIGCHLD is ignored).
void reap(State& state) {
    siginfo_t info{};
    if (!reapThroughPidfd(state.pidfd.get(), &info) || info.si_pid == 0) return;
    if (info.si_code == CLD_EXITED) {
        state.termination = ProcessTermination{false, info.si_status, {}};
        return;
    }
    const char* name = sigabbrev_np(info.si_status);
    state.termination = ProcessTermination{true, info.si_status, name ? std::string("SIG") + name : std::string()};
}

// How a child ended, from its wait status as its parent learnt it.
ProcessTermination terminationFrom(int waitStatus) {
    if (WIFEXITED(waitStatus)) return ProcessTermination{false, WEXITSTATUS(waitStatus), {}};
    int number = WTERMSIG(waitStatus);
    const char* name = sigabbrev_np(number);
    return ProcessTermination{true, number, name ? std::string("SIG") + name : std::string()};
}

// The child has ended and how is known (or cannot be): read what it wrote before its end,
// then report the end.
void reportEnd(State& state) {
    state.endHandled = true;
    for (const auto& weakOutput : state.outputs) {
        if (auto output = weakOutput.lock()) output->drainWrittenOutput();
    }
    if (auto handler = std::move(state.terminationHandler)) state.mainQueue.post(std::move(handler));
    auto waits = std::move(state.exitWaits);
    state.exitWaits.clear();
    for (auto& wait : waits) state.mainQueue.post(std::move(wait));
}

// The pidfd is readable: the child has ended. Reap it, or, when its guard is its parent,
// wait for the guard's word of how it ended; then report the end.
gboolean onChildEnded(gint, GIOCondition, gpointer data) {
    std::shared_ptr<State> state = *static_cast<std::shared_ptr<State>*>(data);
    state->watch = 0;
    if (!state->guards) {
        reap(*state);
        reportEnd(*state);
        return G_SOURCE_REMOVE;
    }
    state->guards->whenChildEndReported(state->guardPid, [state](std::optional<int> waitStatus) {
        if (waitStatus) state->termination = terminationFrom(*waitStatus);
        reportEnd(*state);
    });
    return G_SOURCE_REMOVE;
}

void releaseState(gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); }

// The writing end of a pipe of ours, or -1 when the stream is inherited.
std::optional<std::string> writeEndOf(const std::shared_ptr<OutputPipe>& pipe, const char* stream, int& fd) {
    fd = -1;
    if (!pipe) return std::nullopt;
    auto* ours = dynamic_cast<PipeOutput*>(pipe.get());
    if (ours == nullptr) return std::string(stream) + ": not a pipe of this platform";
    if (ours->creationError()) return ours->creationError();
    if (ours->writeEnd() < 0) return std::string(stream) + ": the pipe is already closed";
    fd = ours->writeEnd();
    return std::nullopt;
}

void closeParentWriteEnd(const std::shared_ptr<OutputPipe>& pipe) {
    if (auto* ours = dynamic_cast<PipeOutput*>(pipe.get())) ours->closeWriteEnd();
}

}  // namespace

PosixChildProcess::PosixChildProcess(MainQueue& mainQueue, std::shared_ptr<ProcessGroupGuards> guards,
                                     std::shared_ptr<std::function<void()>> onStop)
    : guards_(std::move(guards)), onStop_(std::move(onStop)), state_(std::make_shared<State>(mainQueue)) {}

PosixChildProcess::~PosixChildProcess() = default;

void PosixChildProcess::setExecutable(const std::string& path) { executable_ = path; }
void PosixChildProcess::setArguments(const std::vector<std::string>& arguments) { arguments_ = arguments; }
void PosixChildProcess::setWorkingDirectory(const std::string& path) { workingDirectory_ = path; }
void PosixChildProcess::setEnvironment(const std::map<std::string, std::string>& environment) {
    environment_ = environment;
}
void PosixChildProcess::setStandardOutput(std::shared_ptr<OutputPipe> pipe) { standardOutput_ = std::move(pipe); }
void PosixChildProcess::setStandardError(std::shared_ptr<OutputPipe> pipe) { standardError_ = std::move(pipe); }
void PosixChildProcess::setStopGracePeriod(double seconds) { stopGraceSeconds_ = seconds; }

void PosixChildProcess::setTerminationHandler(std::function<void()> onMainThread) {
    if (!state_->endHandled) state_->terminationHandler = std::move(onMainThread);
}

std::optional<std::string> PosixChildProcess::launch() {
    if (state_->launched) return std::string("the process has already been launched");

    SpawnRequest request;
    if (auto error = writeEndOf(standardOutput_, "standard output", request.standardOutput)) return error;
    if (auto error = writeEndOf(standardError_, "standard error", request.standardError)) return error;
    request.executable = executable_;
    request.arguments = arguments_;
    if (environment_) {
        std::vector<std::string> entries;
        for (const auto& [name, value] : *environment_) entries.push_back(name + "=" + value);
        request.environment = std::move(entries);
    }
    request.workingDirectory = workingDirectory_;
    request.processGroup = 0;  // a group of its own, for it and whatever it starts
    request.deathSignal = SIGTERM;
    // With a guard, the guard starts the child as its own, in the guard's group.
    Spawned spawned;
    std::optional<std::string> error;
    int guardPid = 0;
    bool guarded = false;
    if (guards_) {
        auto launched = guards_->launch(request, stopGraceSeconds_);
        if (launched.guardFailed) {
            g_warning("the processes the server starts are not guarded: %s", launched.error->c_str());
        } else {
            guarded = true;
            guardPid = launched.guardPid;
            error = std::move(launched.error);
            spawned = std::move(launched.program);
        }
    }
    if (!guarded) error = spawnProgram(request, spawned);
    // The child holds its own copies now; without ours, end of file arrives once every
    // process that shares the pipe has gone.
    closeParentWriteEnd(standardOutput_);
    closeParentWriteEnd(standardError_);
    if (error) return error;

    State& state = *state_;
    if (guardPid != 0) {
        state.guards = guards_;
        state.guardPid = guardPid;
    }
    state.pid = spawned.pid;
    state.pidfd = std::move(spawned.pidfd);
    if (auto ours = std::dynamic_pointer_cast<PipeOutput>(standardOutput_)) state.outputs.push_back(ours);
    if (standardError_ != standardOutput_) {
        if (auto ours = std::dynamic_pointer_cast<PipeOutput>(standardError_)) state.outputs.push_back(ours);
    }
    // Ahead of redraws and of everything at default priority: a quit waits for this end.
    state.watch = g_unix_fd_add_full(G_PRIORITY_HIGH, state.pidfd.get(), G_IO_IN, onChildEnded,
                                     new std::shared_ptr<State>(state_), releaseState);
    state.launched = true;
    return std::nullopt;
}

// A child that has exited but is not reaped yet has ended too: its pidfd is readable from
// the moment it exits.
std::optional<ProcessTermination> PosixChildProcess::termination() const {
    if (!state_->endHandled) return std::nullopt;
    return state_->termination;
}

bool PosixChildProcess::isRunning() const {
    if (!state_->launched || state_->endHandled) return false;
    pollfd exited{state_->pidfd.get(), POLLIN, 0};
    return poll(&exited, 1, 0) == 0;
}

int PosixChildProcess::processIdentifier() const { return state_->pid; }

int PosixChildProcess::guardProcessIdentifier() const {
    if (!state_->guards || !state_->guards->running(state_->guardPid)) return 0;
    return state_->guardPid;
}

// The guard hears of each signal before the child gets it.
void PosixChildProcess::terminate() {
    if (!state_->launched) return;
    if (state_->guards) state_->guards->stopBegun(state_->guardPid);
    // The result is of no use: a child that has already ended cannot be signalled.
    sendSignalThroughPidfd(state_->pidfd.get(), SIGTERM);
    if (onStop_ && *onStop_) (*onStop_)();
}

void PosixChildProcess::kill() {
    if (!state_->launched) return;
    if (state_->guards) state_->guards->graceOver(state_->guardPid);
    sendSignalThroughPidfd(state_->pidfd.get(), SIGKILL);
}

void PosixChildProcess::waitUntilExit() {
    if (!state_->launched) return;
    pollfd exited{state_->pidfd.get(), POLLIN, 0};
    while (poll(&exited, 1, -1) < 0 && errno == EINTR) {}
}

bool PosixChildProcess::waitUntilExit(double seconds) {
    if (!state_->launched) return true;
    const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(seconds * G_USEC_PER_SEC);
    for (;;) {
        pollfd exited{state_->pidfd.get(), POLLIN, 0};
        gint64 left = std::max<gint64>(0, (deadline - g_get_monotonic_time() + 999) / 1000);
        int ready = poll(&exited, 1, static_cast<int>(std::min<gint64>(left, 1000)));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
        if (ready == 0 && g_get_monotonic_time() >= deadline) return false;
    }
}

void PosixChildProcess::waitForExitInBackground(std::function<void()> onMainThread) {
    if (!state_->launched || state_->endHandled) {
        state_->mainQueue.post(std::move(onMainThread));
        return;
    }
    state_->exitWaits.push_back(std::move(onMainThread));
}

}  // namespace wendlow
