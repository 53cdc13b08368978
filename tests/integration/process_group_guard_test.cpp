// The guard of a child's process tree (process/guard): what the child leaves of its tree,
// wherever it went, is stopped once it has ended, the whole tree when the shell dies, and the
// guard itself leaves by itself.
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
#include "platform/linux/Pidfd.h"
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
// The same, and a daemon in a session of its own that notes SIGTERM and goes on too.
const char* const kStubbornServerWithADaemon =
    "trap 'echo server noted TERM' TERM; "
    "sh -c 'trap \"echo worker noted TERM\" TERM; echo worker $$; while :; do sleep 0.05; done' & "
    "setsid -f sh -c 'trap \"echo daemon noted TERM\" TERM; echo daemon $$; while :; do sleep 0.05; done'; "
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
    server->setArguments({"sh", "-c", kStubbornServerWithADaemon});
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

int parentOf(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto closing = text.rfind(')');
    return closing == std::string::npos ? 0 : std::atoi(text.c_str() + closing + 4);
}

// A figure for the benchmarks' record, printed with the test's output.
void figure(const std::string& name, double value) {
    ::testing::Test::RecordProperty(name, std::to_string(value));
    std::printf("FIGURE %s = %.3f\n", name.c_str(), value);
}

// Generous limits for what must happen: the figures say how long it took.
constexpr double kLimit = 30.0;

TEST(ProcessGroupGuard, IsTheShellsChildAndTheServersParentAndLeadsItsGroup) {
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
    EXPECT_EQ(parent, getpid()) << "the guard is the shell's child";
    EXPECT_EQ(parentOf(child.process->processIdentifier()), guard) << "the server is the guard's child";
    std::ifstream commandLine("/proc/" + std::to_string(guard) + "/cmdline");
    std::string guardCommand((std::istreambuf_iterator<char>(commandLine)), std::istreambuf_iterator<char>());
    EXPECT_EQ(guardCommand.find("echo started"), std::string::npos)
        << "the server's command line shows as the guard's too";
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
    ASSERT_TRUE(runMainLoopUntil([&] { return announcedPid(shell, "daemon") > 0 || shell.ended(); }))
        << shell.record->output;
    int serverPid = announcedPid(shell, "server");
    int workerPid = announcedPid(shell, "worker");
    int daemonPid = announcedPid(shell, "daemon");
    ASSERT_GT(serverPid, 0) << shell.record->output;
    ASSERT_GT(workerPid, 0) << shell.record->output;
    ASSERT_GT(daemonPid, 0) << shell.record->output;
    UniqueFd server(openPidfd(serverPid));
    UniqueFd worker(openPidfd(workerPid));
    UniqueFd daemon(openPidfd(daemonPid));
    ASSERT_TRUE(server.valid() && worker.valid() && daemon.valid()) << g_strerror(errno);
    const int group = getpgid(serverPid);
    ASSERT_EQ(getpgid(workerPid), group);
    ASSERT_NE(getsid(daemonPid), getsid(serverPid)) << "the daemon is in a session of its own";

    shell.process->kill();
    gint64 began = g_get_monotonic_time();
    bool gone = runMainLoopUntil([&] { return ended(server) && ended(worker) && ended(daemon); }, kGrace + kLimit);
    double seconds = static_cast<double>(g_get_monotonic_time() - began) / G_USEC_PER_SEC;
    if (!gone) {
        ::kill(-group, SIGKILL);
        sendSignalThroughPidfd(daemon.get(), SIGKILL);
    }
    ASSERT_TRUE(gone) << shell.record->output;
    figure("tree_end_seconds_after_the_shell_was_killed", seconds);
    EXPECT_GE(seconds, kGrace - 0.05) << "all ignore SIGTERM: only SIGKILL, at the grace period, ends them";
    EXPECT_TRUE(shell.saw("server noted TERM\n")) << shell.record->output;
    EXPECT_TRUE(shell.saw("worker noted TERM\n")) << shell.record->output;
    EXPECT_TRUE(shell.saw("daemon noted TERM\n")) << shell.record->output;
    ASSERT_TRUE(runMainLoopUntil([&] { return !groupRuns(group); }, kLimit));
    ASSERT_TRUE(runUntilFinished(shell));
}

// Descendants that left the server's group or session: still the server's, so still stopped.
struct Descendant {
    const char* name;
    // Starts a descendant that says "away <pid>" once it runs where it went.
    const char* start;
};

const Descendant kDescendants[] = {
    {"in the group", "sh -c 'echo away $$; exec sleep 1000' &"},
    {"in a session of its own", "setsid -f sh -c 'echo away $$; exec sleep 1000'"},
    {"a daemon (double fork, setsid)",
     "( setsid sh -c 'sh -c \"echo away \\$\\$; exec sleep 1000\" & exit 0' & ) ; sleep 0.01"},
    {"in a session of its own, ignoring SIGTERM", "setsid -f sh -c 'trap \"\" TERM; echo away $$; exec sleep 1000'"},
};

// How the server ends: by itself (a failure) or asked to (a quit).
enum class ServerEnd { byItself, onSigterm };

TEST(ProcessGroupGuard, EveryDescendantIsStoppedWhereverItWent) {
    for (ServerEnd end : {ServerEnd::byItself, ServerEnd::onSigterm}) {
        for (const Descendant& descendant : kDescendants) {
            SCOPED_TRACE(std::string(descendant.name) + (end == ServerEnd::byItself ? ", a failure" : ", a quit"));
            // The server ends only once its descendant has gone where it goes.
            std::string script = "f=$(mktemp -u); mkfifo \"$f\"; (" + std::string(descendant.start) +
                                 ") > \"$f\" & read line < \"$f\"; rm -f \"$f\"; echo \"$line\"; " +
                                 (end == ServerEnd::byItself ? "exit 1" : "while :; do sleep 0.05; done");
            auto child = prepareGuardedChild(guardedProcesses(), script);
            ASSERT_EQ(child.process->launch(), std::nullopt);
            ASSERT_TRUE(runMainLoopUntil([&] { return announcedPid(child, "away") > 0 || child.ended(); }))
                << child.record->output;
            int away = announcedPid(child, "away");
            ASSERT_GT(away, 0) << child.record->output;
            UniqueFd escaped(openPidfd(away));
            ASSERT_TRUE(escaped.valid());
            if (end == ServerEnd::onSigterm) child.process->terminate();
            ASSERT_TRUE(runMainLoopUntil([&] { return child.ended(); }));

            double seconds = secondsUntilEnded(escaped, kGrace + kLimit);
            if (seconds < 0) sendSignalThroughPidfd(escaped.get(), SIGKILL);
            EXPECT_GE(seconds, 0.0) << "the descendant outlived the server's stop";
            UniqueFd guard(openPidfd(guardOf(child)));
            if (guard.valid()) {
                EXPECT_GE(secondsUntilEnded(guard, kLimit), 0.0) << "the guard stayed";
            }
        }
    }
}

// No second grace period: when the server had to be killed, what it leaves is killed at
// once, without a SIGTERM first.
TEST(ProcessGroupGuard, WhatAKilledServerLeavesIsKilledAtOnce) {
    const double grace = 1.0;
    auto child = prepareGuardedChild(
        guardedProcesses(),
        "trap 'echo server noted TERM' TERM; "
        "setsid -f sh -c 'trap \"echo daemon noted TERM\" TERM; echo daemon $$; while :; do sleep 0.05; done'; "
        "while :; do sleep 0.05; done",
        grace);
    ASSERT_EQ(child.process->launch(), std::nullopt);
    ASSERT_TRUE(runMainLoopUntil([&] { return announcedPid(child, "daemon") > 0 || child.ended(); }));
    UniqueFd daemon(openPidfd(announcedPid(child, "daemon")));
    ASSERT_TRUE(daemon.valid());

    gint64 began = g_get_monotonic_time();
    child.process->terminate();
    ASSERT_TRUE(runMainLoopUntil([&] { return child.saw("server noted TERM\n"); }));
    bool killed = false;
    testQueue().after(grace, [&] {
        killed = true;
        child.process->kill();
    });
    ASSERT_TRUE(runMainLoopUntil([&] { return killed && child.ended(); }, grace + kLimit));
    bool gone = runMainLoopUntil([&] { return ended(daemon); }, kLimit);
    double seconds = static_cast<double>(g_get_monotonic_time() - began) / G_USEC_PER_SEC;
    if (!gone) sendSignalThroughPidfd(daemon.get(), SIGKILL);
    ASSERT_TRUE(gone);
    figure("daemon_end_seconds_after_sigterm_to_a_killed_server", seconds);
    EXPECT_FALSE(child.saw("daemon noted TERM\n")) << "the rest had SIGTERM and a grace period of its own";
    EXPECT_LT(seconds, 2 * grace) << "a second grace period";
}

}  // namespace
}  // namespace wendlow
