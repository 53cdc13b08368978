// The guard of a child's process group (process/guard): what the child leaves of its group
// is stopped once it has ended, the whole group when the shell dies, and the guard itself
// leaves by itself.
#include <glib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "child_support.h"
#include "platform/linux/process/Pidfd.h"
#include "platform/linux/process/PosixChildProcess.h"
#include "platform/linux/process/UniqueFd.h"

namespace wendlow {
namespace {

using namespace testing;

constexpr const char* kHelperRole = "WENDLOW_TEST_GUARDED_SHELL";
constexpr double kGrace = 0.4;

// A worker that ignores SIGTERM inherits the ignoring from its parent, so that no SIGTERM
// can come before it ignores it.
// A server that notes SIGTERM and goes on, with a worker that does the same: each says who
// it is once its trap is set. Each of their sleeps ends on SIGTERM, which lets the trap run at once.
const char* const kStubbornServer =
    "trap 'echo server noted TERM' TERM; "
    "sh -c 'trap \"echo worker noted TERM\" TERM; echo worker $$; while :; do sleep 0.05; done' & "
    "echo server $$; while :; do sleep 0.05; done";

class DiscardingQueue final : public MainQueue {
public:
    void post(std::function<void()>) override {}
    void after(double, std::function<void()>) override {}
};

// The helper role: a shell that launches the stubborn server with its guard, its output on
// our standard output, then waits to be killed.
[[noreturn]] void actAsGuardedShell() {
    static DiscardingQueue queue;
    static PosixProcesses processes(queue, PosixProcesses::Options{WENDLOW_GUARD, nullptr});
    static auto server = processes.makeProcess();
    server->setExecutable("/usr/bin/env");
    server->setArguments({"sh", "-c", kStubbornServer});
    server->setEnvironment(plainEnvironment());
    server->setStopGracePeriod(kGrace);
    if (server->launch()) _exit(1);
    while (true) pause();
}

[[maybe_unused]] const bool kRoleChosen = [] {
    if (std::getenv(kHelperRole) != nullptr) actAsGuardedShell();
    return true;
}();

PosixProcesses& guardedProcesses() {
    static auto* processes = new PosixProcesses(testQueue(), PosixProcesses::Options{WENDLOW_GUARD, nullptr});
    return *processes;
}

RecordedChild prepareGuardedChild(PosixProcesses& processes, const std::string& script, double grace = kGrace) {
    RecordedChild child;
    child.process = processes.makePosixProcess();
    child.pipe = processes.makePipe();
    child.process->setExecutable("/usr/bin/env");
    child.process->setArguments({"sh", "-c", script});
    child.process->setEnvironment(plainEnvironment());
    child.process->setStandardOutput(child.pipe);
    child.process->setStandardError(child.pipe);
    child.process->setStopGracePeriod(grace);
    auto token = std::make_shared<int>(0);
    child.handlerAlive = token;
    child.pipe->setReadabilityHandler(
        [record = child.record, token](Bytes chunk) { record->output.append(chunk.begin(), chunk.end()); });
    child.process->setTerminationHandler([record = child.record] { ++record->terminations; });
    return child;
}

int guardOf(const RecordedChild& child) {
    return dynamic_cast<PosixChildProcess&>(*child.process).guardProcessIdentifier();
}

// The number after "<name> " in the output, 0 if there is none yet.
int announcedPid(const RecordedChild& child, const std::string& name) {
    auto found = child.record->output.find(name + " ");
    if (found == std::string::npos) return 0;
    return std::atoi(child.record->output.c_str() + found + name.size() + 1);
}

bool ended(const UniqueFd& pidfd) {
    pollfd exited{pidfd.get(), POLLIN, 0};
    return poll(&exited, 1, 0) == 1;
}

// Seconds until the process of the pidfd has ended (waiting at most `limit`), or -1.
double secondsUntilEnded(const UniqueFd& pidfd, double limit) {
    gint64 began = g_get_monotonic_time();
    if (!runMainLoopUntil([&] { return ended(pidfd); }, limit)) return -1;
    return static_cast<double>(g_get_monotonic_time() - began) / G_USEC_PER_SEC;
}

long residentKiB(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// Whether a process of the group still runs (a zombie has ended: who reaps it is not ours
// to decide).
bool groupRuns(int group) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (getpgid(std::stoi(name)) != group) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        auto closing = text.rfind(')');
        if (closing != std::string::npos && closing + 2 < text.size() && text[closing + 2] != 'Z') return true;
    }
    return false;
}

// A figure for the benchmarks' record, printed with the test's output.
void figure(const std::string& name, double value) {
    ::testing::Test::RecordProperty(name, std::to_string(value));
    std::printf("FIGURE %s = %.3f\n", name.c_str(), value);
}

// Generous limits for what must happen: the figures say how long it took.
constexpr double kLimit = 30.0;

TEST(ProcessGroupGuard, RunsInTheChildsGroupBesideTheServer) {
    auto child = prepareGuardedChild(guardedProcesses(), "echo started; exec sleep 1000");
    ASSERT_EQ(child.process->launch(), std::nullopt);
    ASSERT_TRUE(runMainLoopUntil([&] { return child.saw("started\n"); }));
    int guard = guardOf(child);
    ASSERT_GT(guard, 0);
    EXPECT_EQ(getpgid(guard), guard) << "the guard leads the group";
    EXPECT_EQ(getpgid(child.process->processIdentifier()), guard) << "the child is in the guard's group";
    std::ifstream stat("/proc/" + std::to_string(guard) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    int parent = std::atoi(text.c_str() + text.rfind(')') + 4);
    EXPECT_EQ(parent, getpid()) << "the guard is the shell's child, beside the server";
    figure("guard_resident_kib", static_cast<double>(residentKiB(guard)));
    child.process->terminate();
    ASSERT_TRUE(runUntilFinished(child));
}

TEST(ProcessGroupGuard, WhatTheChildLeftIsStoppedAndTheGuardLeavesByItself) {
    // A grace period far longer than the wait: an end within the wait came from SIGTERM.
    auto child = prepareGuardedChild(guardedProcesses(), "sleep 1000 & echo worker $!; exit 0", 2 * kLimit);
    ASSERT_EQ(child.process->launch(), std::nullopt);
    UniqueFd guard(openPidfd(guardOf(child)));
    ASSERT_TRUE(guard.valid());
    ASSERT_TRUE(runMainLoopUntil([&] { return announcedPid(child, "worker") > 0 && child.ended(); }));
    UniqueFd worker(openPidfd(announcedPid(child, "worker")));
    ASSERT_TRUE(worker.valid()) << g_strerror(errno);

    double workerEnd = secondsUntilEnded(worker, kLimit);
    EXPECT_GE(workerEnd, 0.0) << "SIGTERM did not end the worker";
    figure("worker_end_seconds_after_sigterm", workerEnd);
    EXPECT_GE(secondsUntilEnded(guard, kLimit), 0.0) << "the guard left once the group was empty";
    EXPECT_EQ(guardOf(child), 0);
}

TEST(ProcessGroupGuard, AWorkerThatIgnoresSigtermIsKilledAfterTheGracePeriod) {
    auto child = prepareGuardedChild(guardedProcesses(), "trap '' TERM; sleep 1000 & echo worker $!; exit 0");
    ASSERT_EQ(child.process->launch(), std::nullopt);
    ASSERT_TRUE(runMainLoopUntil([&] { return announcedPid(child, "worker") > 0 && child.ended(); }));
    UniqueFd worker(openPidfd(announcedPid(child, "worker")));
    ASSERT_TRUE(worker.valid()) << g_strerror(errno);

    double workerEnd = secondsUntilEnded(worker, kGrace + kLimit);
    ASSERT_GE(workerEnd, 0.0) << "never killed";
    EXPECT_GE(workerEnd, kGrace - 0.05) << "killed before the grace period was over";
    figure("stubborn_worker_end_seconds_after_the_childs_end", workerEnd);
}

// The shell's end: every guard is told, and awaited until the group is gone.
TEST(ProcessGroupGuard, TheShellsEndAwaitsWhatIsLeftOfTheGroup) {
    UniqueFd worker;
    gint64 began = 0;
    {
        PosixProcesses processes(testQueue(), PosixProcesses::Options{WENDLOW_GUARD, nullptr});
        auto child = prepareGuardedChild(processes, "trap '' TERM; sleep 1000 & echo worker $!; exit 0");
        ASSERT_EQ(child.process->launch(), std::nullopt);
        ASSERT_TRUE(runMainLoopUntil([&] { return announcedPid(child, "worker") > 0 && child.ended(); }));
        worker.reset(openPidfd(announcedPid(child, "worker")));
        ASSERT_TRUE(worker.valid());
        began = g_get_monotonic_time();
    }
    double waited = static_cast<double>(g_get_monotonic_time() - began) / G_USEC_PER_SEC;
    figure("shell_end_wait_seconds_with_a_stubborn_worker", waited);
    EXPECT_TRUE(ended(worker)) << "the worker outlived the shell's end";
}

TEST(ProcessGroupGuard, TheShellKilledOutrightTakesTheWholeGroupPolitelyFirst) {
    auto environment = plainEnvironment();
    environment[kHelperRole] = "1";
    auto shell = prepareChild({}, environment);
    shell.process->setExecutable(std::filesystem::read_symlink("/proc/self/exe").string());
    ASSERT_EQ(shell.process->launch(), std::nullopt);
    ASSERT_TRUE(runMainLoopUntil([&] {
        return (announcedPid(shell, "server") > 0 && announcedPid(shell, "worker") > 0) || shell.ended();
    })) << shell.record->output;
    int serverPid = announcedPid(shell, "server");
    int workerPid = announcedPid(shell, "worker");
    ASSERT_GT(serverPid, 0) << shell.record->output;
    ASSERT_GT(workerPid, 0) << shell.record->output;
    UniqueFd server(openPidfd(serverPid));
    UniqueFd worker(openPidfd(workerPid));
    ASSERT_TRUE(server.valid() && worker.valid()) << g_strerror(errno);
    const int group = getpgid(serverPid);
    ASSERT_EQ(getpgid(workerPid), group);

    shell.process->kill();
    gint64 began = g_get_monotonic_time();
    bool gone = runMainLoopUntil([&] { return ended(server) && ended(worker); }, kGrace + kLimit);
    double seconds = static_cast<double>(g_get_monotonic_time() - began) / G_USEC_PER_SEC;
    if (!gone) ::kill(-group, SIGKILL);
    ASSERT_TRUE(gone) << shell.record->output;
    figure("group_end_seconds_after_the_shell_was_killed", seconds);
    EXPECT_GE(seconds, kGrace - 0.05) << "both ignore SIGTERM: only SIGKILL, at the grace period, ends them";
    EXPECT_TRUE(shell.saw("server noted TERM\n")) << shell.record->output;
    EXPECT_TRUE(shell.saw("worker noted TERM\n")) << shell.record->output;
    ASSERT_TRUE(runMainLoopUntil([&] { return !groupRuns(group); }, kLimit));
    ASSERT_TRUE(runUntilFinished(shell));
}

// The limit: a descendant that leaves the group on purpose is out of the guard's reach.
TEST(ProcessGroupGuard, ADescendantInASessionOfItsOwnIsOutOfReach) {
    // The child ends only once its descendant has left the group: before that, the group's
    // stop would still reach it.
    auto child = prepareGuardedChild(guardedProcesses(),
                                     "f=$(mktemp -u); mkfifo \"$f\"; "
                                     "setsid -f sh -c \"echo away \\$\\$; echo > '$f'; exec sleep 1000\"; "
                                     "read _ < \"$f\"; rm -f \"$f\"; exit 0");
    ASSERT_EQ(child.process->launch(), std::nullopt);
    ASSERT_TRUE(runMainLoopUntil([&] { return announcedPid(child, "away") > 0 && child.ended(); }));
    int away = announcedPid(child, "away");
    UniqueFd escaped(openPidfd(away));
    ASSERT_TRUE(escaped.valid());
    UniqueFd guard(openPidfd(guardOf(child)));
    if (guard.valid()) {
        EXPECT_GE(secondsUntilEnded(guard, kLimit), 0.0);
    }
    EXPECT_FALSE(ended(escaped));
    sendSignalThroughPidfd(escaped.get(), SIGKILL);
}

}  // namespace
}  // namespace wendlow
