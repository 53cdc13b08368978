#include "platform/linux/PosixChildProcess.h"

#include <fcntl.h>
#include <glib.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/linux/PipeOutput.h"
#include "platform/linux/Pidfd.h"
#include "platform/linux/UniqueFd.h"

extern char** environ;

namespace wendlow {

// Shared by the process object, its waiter thread and exit waits, so that none of them
// depends on the object outliving the child.
struct PosixChildProcess::State {
    explicit State(MainQueue& queue) : mainQueue(queue) {}

    MainQueue& mainQueue;
    mutable std::mutex mutex;
    std::condition_variable ended;
    bool launched = false;
    bool hasEnded = false;
    int pid = 0;
    // Kept open until the state goes: a signal through it after the reaping fails harmlessly.
    UniqueFd pidfd;
    std::function<void()> terminationHandler;
    // The output the child wrote before it ended is delivered before its end is reported.
    std::shared_ptr<OutputGate> outputGate;

    void waitUntilEnded() {
        std::unique_lock lock(mutex);
        ended.wait(lock, [this] { return !launched || hasEnded; });
    }
};

namespace {

// What the child reports, through a close-on-exec pipe, when it cannot become the program.
enum class LaunchStep : int { workingDirectory, standardStreams, execute };

struct LaunchFailure {
    LaunchStep step;
    int error;
};

// Everything the child needs, prepared before fork: between fork and execve the child may
// only make async-signal-safe calls, so it allocates nothing.
struct ExecPlan {
    const char* path = nullptr;
    std::vector<char*> argv;
    std::vector<char*> envp;
    const char* workingDirectory = nullptr;
    int standardOutput = -1;
    int standardError = -1;
    pid_t parent = 0;
    int report = -1;
    int highestDescriptor = 0;
};

[[noreturn]] void failInChild(const ExecPlan& plan, LaunchStep step, int error) {
    LaunchFailure failure{step, error};
    [[maybe_unused]] ssize_t written = write(plan.report, &failure, sizeof failure);
    _exit(127);
}

void markDescriptorsCloseOnExec(const ExecPlan& plan) {
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    for (int fd = 3; fd <= plan.highestDescriptor; ++fd) {
        int flags = fcntl(fd, F_GETFD);
        if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

// Runs in the child with every signal blocked (blocked by the parent around fork).
[[noreturn]] void becomeProgram(const ExecPlan& plan) {
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    for (int number = 1; number < NSIG; ++number) sigaction(number, &defaultAction, nullptr);

    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have died before the death signal was asked for.
    if (getppid() != plan.parent) _exit(127);

    if (plan.workingDirectory != nullptr && chdir(plan.workingDirectory) != 0) {
        failInChild(plan, LaunchStep::workingDirectory, errno);
    }
    if (plan.standardOutput >= 0 && dup2(plan.standardOutput, STDOUT_FILENO) < 0) {
        failInChild(plan, LaunchStep::standardStreams, errno);
    }
    if (plan.standardError >= 0 && dup2(plan.standardError, STDERR_FILENO) < 0) {
        failInChild(plan, LaunchStep::standardStreams, errno);
    }
    markDescriptorsCloseOnExec(plan);

    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    execve(plan.path, plan.argv.data(), plan.envp.data());
    failInChild(plan, LaunchStep::execute, errno);
}

std::string describe(const std::string& subject, int error) { return subject + ": " + g_strerror(error); }

int highestDescriptor() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 65536) {
        return 65535;
    }
    return static_cast<int>(limit.rlim_cur) - 1;
}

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

// Reads the child's report: nothing before end of file means execve succeeded.
std::optional<LaunchFailure> readLaunchReport(int fd) {
    LaunchFailure failure{};
    auto* bytes = reinterpret_cast<char*>(&failure);
    std::size_t received = 0;
    while (received < sizeof failure) {
        ssize_t count = read(fd, bytes + received, sizeof failure - received);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        received += static_cast<std::size_t>(count);
    }
    if (received < sizeof failure) return std::nullopt;
    return failure;
}

void reapNow(pid_t pid) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// The one reaper of the process.
void watch(std::shared_ptr<PosixChildProcess::State> state) {
    siginfo_t info{};
    while (waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(state->pidfd.get()), &info, WEXITED) != 0 &&
           errno == EINTR) {
    }
    // Any other error (the child reaped by the system because SIGCHLD is ignored) also
    // means the child is gone.
    std::function<void()> handler;
    {
        std::lock_guard lock(state->mutex);
        state->hasEnded = true;
        handler = std::move(state->terminationHandler);
    }
    state->ended.notify_all();
    if (!handler) return;
    if (state->outputGate) state->outputGate->postAfterBufferedOutput(state->mainQueue, std::move(handler));
    else state->mainQueue.post(std::move(handler));
}

}  // namespace

PosixChildProcess::PosixChildProcess(MainQueue& mainQueue) : state_(std::make_shared<State>(mainQueue)) {}

PosixChildProcess::~PosixChildProcess() = default;

void PosixChildProcess::setExecutable(const std::string& path) { executable_ = path; }
void PosixChildProcess::setArguments(const std::vector<std::string>& arguments) { arguments_ = arguments; }
void PosixChildProcess::setWorkingDirectory(const std::string& path) { workingDirectory_ = path; }
void PosixChildProcess::setEnvironment(const std::map<std::string, std::string>& environment) {
    environment_ = environment;
}
void PosixChildProcess::setStandardOutput(std::shared_ptr<OutputPipe> pipe) { standardOutput_ = std::move(pipe); }
void PosixChildProcess::setStandardError(std::shared_ptr<OutputPipe> pipe) { standardError_ = std::move(pipe); }

void PosixChildProcess::setTerminationHandler(std::function<void()> onMainThread) {
    std::lock_guard lock(state_->mutex);
    if (!state_->hasEnded) state_->terminationHandler = std::move(onMainThread);
}

std::optional<std::string> PosixChildProcess::launch() {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->launched) return std::string("the process has already been launched");
    }

    ExecPlan plan;
    if (auto error = writeEndOf(standardOutput_, "standard output", plan.standardOutput)) return error;
    if (auto error = writeEndOf(standardError_, "standard error", plan.standardError)) return error;

    std::vector<std::string> argumentStrings;
    argumentStrings.reserve(arguments_.size() + 1);
    argumentStrings.push_back(executable_);
    argumentStrings.insert(argumentStrings.end(), arguments_.begin(), arguments_.end());
    for (auto& argument : argumentStrings) plan.argv.push_back(argument.data());
    plan.argv.push_back(nullptr);

    std::vector<std::string> environmentStrings;
    if (environment_) {
        for (const auto& [name, value] : *environment_) environmentStrings.push_back(name + "=" + value);
        for (auto& entry : environmentStrings) plan.envp.push_back(entry.data());
    } else {
        for (char** entry = environ; *entry != nullptr; ++entry) plan.envp.push_back(*entry);
    }
    plan.envp.push_back(nullptr);

    plan.path = executable_.c_str();
    if (workingDirectory_) plan.workingDirectory = workingDirectory_->c_str();
    plan.parent = getpid();
    plan.highestDescriptor = highestDescriptor();

    int reportFds[2];
    if (pipe2(reportFds, O_CLOEXEC) != 0) return describe("pipe", errno);
    UniqueFd reportRead(reportFds[0]);
    UniqueFd reportWrite(reportFds[1]);
    // The child's standard streams must not land on the report pipe.
    if (reportWrite.get() <= STDERR_FILENO) {
        reportWrite.reset(fcntl(reportWrite.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
        if (!reportWrite.valid()) return describe("pipe", errno);
    }
    plan.report = reportWrite.get();

    // No handler of ours may run in the child before it has reset them all.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    pid_t pid = fork();
    if (pid == 0) becomeProgram(plan);
    int forkError = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    // The child holds its own copies now; without ours, end of file arrives once every
    // process that shares the pipe has gone.
    closeParentWriteEnd(standardOutput_);
    closeParentWriteEnd(standardError_);
    reportWrite.reset();
    if (pid < 0) return describe("fork", forkError);

    UniqueFd pidfd(openPidfd(pid));
    int pidfdError = errno;
    if (auto failure = readLaunchReport(reportRead.get())) {
        reapNow(pid);
        switch (failure->step) {
        case LaunchStep::workingDirectory: return describe(*workingDirectory_, failure->error);
        case LaunchStep::standardStreams: return describe("output pipe", failure->error);
        case LaunchStep::execute: break;
        }
        return describe(executable_, failure->error);
    }
    if (!pidfd.valid()) {
        // Unwatchable: a child nobody could stop is not left behind.
        ::kill(pid, SIGKILL);
        reapNow(pid);
        return describe("pidfd_open", pidfdError);
    }

    {
        std::lock_guard lock(state_->mutex);
        state_->pid = pid;
        state_->pidfd = std::move(pidfd);
        state_->launched = true;
        if (auto* pipe = dynamic_cast<PipeOutput*>(standardOutput_.get())) state_->outputGate = pipe->gate();
    }
    std::thread(watch, state_).detach();
    return std::nullopt;
}

// A child that has exited but is not reaped yet has ended too: its pidfd is readable from
// the moment it exits.
bool PosixChildProcess::isRunning() const {
    std::lock_guard lock(state_->mutex);
    if (!state_->launched || state_->hasEnded) return false;
    pollfd exited{state_->pidfd.get(), POLLIN, 0};
    return poll(&exited, 1, 0) == 0;
}

int PosixChildProcess::processIdentifier() const {
    std::lock_guard lock(state_->mutex);
    return state_->pid;
}

void PosixChildProcess::signal(int number) const {
    std::lock_guard lock(state_->mutex);
    if (!state_->launched) return;
    // The result is of no use: a child that has already ended cannot be signalled.
    sendSignalThroughPidfd(state_->pidfd.get(), number);
}

void PosixChildProcess::terminate() { signal(SIGTERM); }
void PosixChildProcess::kill() { signal(SIGKILL); }

void PosixChildProcess::waitUntilExit() { state_->waitUntilEnded(); }

void PosixChildProcess::waitForExitInBackground(std::function<void()> onMainThread) {
    std::thread([state = state_, onMainThread = std::move(onMainThread)]() mutable {
        state->waitUntilEnded();
        state->mainQueue.post(std::move(onMainThread));
    }).detach();
}

}  // namespace wendlow
