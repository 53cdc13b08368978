#include "platform/linux/process/PosixSpawn.h"

#include <fcntl.h>
#include <glib.h>
#include <linux/close_range.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/Pidfd.h"

extern char** environ;

namespace wendlow {
namespace {

// The child runs on a stack of its own in memory it shares with us (startChild). Its
// functions stay out of AddressSanitizer's bookkeeping, which would otherwise mark frames
// on that stack in our shared shadow memory and never clear them: the child never returns.
#define CHILD_SIDE __attribute__((no_sanitize("address")))

// What the child reports, through a close-on-exec pipe, when it cannot become the program.
enum class LaunchStep : int { processGroup, workingDirectory, standardStreams, execute };

struct LaunchFailure {
    LaunchStep step;
    int error;
};

// Everything the child needs, prepared before it starts: until execve the child may only
// make async-signal-safe calls, so it allocates nothing.
struct ExecPlan {
    const char* path = nullptr;
    std::vector<char*> argv;
    std::vector<char*> envp;
    const char* workingDirectory = nullptr;
    int standardOutput = -1;
    int standardError = -1;
    int processGroup = -1;
    int deathSignal = 0;
    const std::vector<int>* inherited = nullptr;
    pid_t parent = 0;
    int report = -1;
    int highestDescriptor = 0;
};

[[noreturn]] CHILD_SIDE void failInChild(const ExecPlan& plan, LaunchStep step, int error) {
    LaunchFailure failure{step, error};
    [[maybe_unused]] ssize_t written = write(plan.report, &failure, sizeof failure);
    _exit(127);
}

CHILD_SIDE void markDescriptorsCloseOnExec(const ExecPlan& plan) {
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 3; fd <= plan.highestDescriptor; ++fd) {
            int flags = fcntl(fd, F_GETFD);
            if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
        }
    }
    for (int fd : *plan.inherited) fcntl(fd, F_SETFD, 0);
}

// Runs in the child with every signal blocked (blocked by the parent around its start).
[[noreturn]] CHILD_SIDE void becomeProgram(const ExecPlan& plan) {
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    for (int number = 1; number < NSIG; ++number) sigaction(number, &defaultAction, nullptr);

    if (plan.deathSignal != 0) {
        prctl(PR_SET_PDEATHSIG, plan.deathSignal);
        // The parent may have died before the death signal was asked for.
        if (getppid() != plan.parent) _exit(127);
    }
    if (plan.processGroup >= 0 && setpgid(0, plan.processGroup) != 0) {
        failInChild(plan, LaunchStep::processGroup, errno);
    }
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

CHILD_SIDE int becomeProgramOnItsOwnStack(void* plan) { becomeProgram(*static_cast<const ExecPlan*>(plan)); }

// The child shares our memory and we are suspended until it has called execve or exited, as
// with vfork: nothing of our address space is copied, which forking a process that has the
// toolkit loaded costs milliseconds, and none of our pages become copy-on-write. It runs
// on a stack of its own and only makes system calls, reading the plan.
pid_t startChild(const ExecPlan& plan, int& error) {
    constexpr std::size_t kStackSize = 256 * 1024;
    void* stack = mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) {
        error = errno;
        return -1;
    }
    pid_t pid = clone(becomeProgramOnItsOwnStack, static_cast<char*>(stack) + kStackSize,
                      CLONE_VM | CLONE_VFORK | SIGCHLD, const_cast<ExecPlan*>(&plan));
    error = errno;  // the child's calls share this thread's errno: read it before anything else
    munmap(stack, kStackSize);
    return pid;
}

std::string describe(const std::string& subject, int error) { return subject + ": " + g_strerror(error); }

int highestDescriptor() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 65536) {
        return 65535;
    }
    return static_cast<int>(limit.rlim_cur) - 1;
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
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
}

}  // namespace

std::optional<std::string> spawnProgram(const SpawnRequest& request, Spawned& spawned) {
    ExecPlan plan;
    std::vector<std::string> argumentStrings;
    argumentStrings.reserve(request.arguments.size() + 1);
    argumentStrings.push_back(request.executable);
    argumentStrings.insert(argumentStrings.end(), request.arguments.begin(), request.arguments.end());
    for (auto& argument : argumentStrings) plan.argv.push_back(argument.data());
    plan.argv.push_back(nullptr);

    std::vector<std::string> environmentStrings;
    if (request.environment) {
        environmentStrings = *request.environment;
        for (auto& entry : environmentStrings) plan.envp.push_back(entry.data());
    } else {
        for (char** entry = environ; *entry != nullptr; ++entry) plan.envp.push_back(*entry);
    }
    plan.envp.push_back(nullptr);

    plan.path = request.executable.c_str();
    if (request.workingDirectory) plan.workingDirectory = request.workingDirectory->c_str();
    plan.standardOutput = request.standardOutput;
    plan.standardError = request.standardError;
    plan.processGroup = request.processGroup;
    plan.deathSignal = request.deathSignal;
    plan.inherited = &request.inherited;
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
    int startError = 0;
    pid_t pid = startChild(plan, startError);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    reportWrite.reset();
    if (pid < 0) return describe("clone", startError);

    UniqueFd pidfd(openPidfd(pid));
    int pidfdError = errno;
    if (auto failure = readLaunchReport(reportRead.get())) {
        reapNow(pid);
        switch (failure->step) {
        case LaunchStep::processGroup: return describe("setpgid", failure->error);
        case LaunchStep::workingDirectory: return describe(*request.workingDirectory, failure->error);
        case LaunchStep::standardStreams: return describe("output pipe", failure->error);
        case LaunchStep::execute: break;
        }
        return describe(request.executable, failure->error);
    }
    if (!pidfd.valid()) {
        // Unwatchable: a child nobody could stop is not left behind.
        ::kill(pid, SIGKILL);
        reapNow(pid);
        return describe("pidfd_open", pidfdError);
    }
    spawned.pid = pid;
    spawned.pidfd = std::move(pidfd);
    return std::nullopt;
}

}  // namespace wendlow
