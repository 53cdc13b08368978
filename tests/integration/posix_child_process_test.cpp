// Real child processes: signals through the pidfd, the one reaper and its handler, exit
// waits, refused launches, and what the child receives; each started directly and started
// by a guard (which must change nothing of it).
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "child_support.h"
#include "platform/linux/Pidfd.h"
#include "platform/linux/process/UniqueFd.h"

namespace wendlow {
namespace {

using namespace testing;

// A child that notes each SIGTERM and goes on (the trap runs between two short sleeps).
// Each test twice: the child started by us, and started by a guard as the shell starts the server.
class PosixChildProcessTest : public ::testing::TestWithParam<bool> {
protected:
    // Assigns through the reference the function returns, so the choice outlives this fixture
    // object and is in place before the test body prepares its child.
    void SetUp() override { testProcessesGuarded() = GetParam(); }
    // Back to false, so that the tests declared with plain TEST, which never set it, start from
    // the direct case.
    void TearDown() override { testProcessesGuarded() = false; }
};

// Each TEST_P body runs once with false and once with true; the second argument turns the value
// into the suffix of the test's name, so a failure tells which way of starting it belongs to.
INSTANTIATE_TEST_SUITE_P(Started, PosixChildProcessTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& started) {
                             return started.param ? "ByAGuard" : "Directly";
                         });

// The trap is set before "ready" is printed, so a test that has seen "ready" can send SIGTERM
// without hitting the shell's default action. The shell runs a trap only between commands, hence
// the 0.05 s sleeps: "term ignored" follows the signal shortly.
const char* const kPatientShell = "trap 'echo term ignored' TERM; echo ready; while :; do sleep 0.05; done";

TEST_P(PosixChildProcessTest, TerminateEndsTheChildAndTheHandlerRunsOnceOnTheMainThread) {
    auto child = prepareChild({"sleep", "1000"});
    EXPECT_EQ(child.process->processIdentifier(), 0);
    EXPECT_FALSE(child.process->isRunning());

    ASSERT_EQ(child.process->launch(), std::nullopt);
    EXPECT_TRUE(child.process->isRunning());
    EXPECT_GT(child.process->processIdentifier(), 0);

    child.process->terminate();
    ASSERT_TRUE(runUntilFinished(child));
    // One more pass over the queue gives a second call of the handler, had one been posted, the
    // chance to run before the count is compared with 1.
    ASSERT_TRUE(drainMainQueue());

    EXPECT_EQ(child.record->terminations, 1);
    EXPECT_TRUE(child.record->terminatedOnMainThread);
    EXPECT_FALSE(child.record->runningWhenTerminated);
    EXPECT_FALSE(child.process->isRunning());
}

TEST_P(PosixChildProcessTest, ChildThatIgnoresSigtermEndsOnlyWithKill) {
    auto child = prepareChild({"sh", "-c", kPatientShell});
    ASSERT_EQ(child.process->launch(), std::nullopt);
    // Waiting for the end as well makes a child that fails early stop the wait at once, and the
    // next line then shows what it said.
    ASSERT_TRUE(runMainLoopUntil([&] { return child.saw("ready\n") || child.ended(); }));
    ASSERT_TRUE(child.saw("ready\n")) << "the child ended first, saying: " << child.record->output;

    child.process->terminate();
    ASSERT_TRUE(runMainLoopUntil([&] { return child.saw("term ignored\n") || child.ended(); }));
    // The line from the trap proves that SIGTERM has been delivered, so still running here means
    // it was survived, not that it is on its way.
    EXPECT_TRUE(child.process->isRunning());
    EXPECT_EQ(child.record->terminations, 0);

    child.process->kill();
    ASSERT_TRUE(runUntilFinished(child));
    EXPECT_EQ(child.record->terminations, 1);
    EXPECT_FALSE(child.process->isRunning());
}

TEST(PosixChildProcess, TheEndIsToldAsAnExitStatusOrASignal) {
    // bySignal decides how code reads: {false, 3, ""} is exit status 3, {true, SIGTERM, "SIGTERM"}
    // an end by that signal. The terminate flag marks the command that would not end by itself.
    struct Case {
        std::vector<std::string> command;
        bool terminate;
        ProcessTermination expected;
    };
    // In the last case $$ is the shell's own process id, so the shell itself dies of the signal.
    // Had a child of the shell died instead, the shell would normally have turned that into an
    // ordinary exit status, 128 + 11 = 139.
    const std::vector<Case> cases = {
        {{"sh", "-c", "exit 3"}, false, {false, 3, ""}},
        {{"true"}, false, {false, 0, ""}},
        {{"sleep", "1000"}, true, {true, SIGTERM, "SIGTERM"}},
        {{"sh", "-c", "kill -SEGV $$"}, false, {true, SIGSEGV, "SIGSEGV"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command.back());
        auto child = prepareChild(c.command);
        ASSERT_EQ(child.process->launch(), std::nullopt);
        // The main loop has not run since the launch. Even "true", which may have exited by now,
        // must have nothing to tell yet.
        EXPECT_EQ(child.process->termination(), std::nullopt) << "nothing to tell while it runs";
        if (c.terminate) child.process->terminate();
        ASSERT_TRUE(runUntilFinished(child));
        auto termination = child.process->termination();
        ASSERT_TRUE(termination.has_value());
        EXPECT_EQ(termination->bySignal, c.expected.bySignal);
        EXPECT_EQ(termination->code, c.expected.code);
        EXPECT_EQ(termination->signalName, c.expected.signalName);
    }
}

// The shell may block or ignore signals for its own reasons; the child starts afresh.
TEST_P(PosixChildProcessTest, TheChildStartsWithNoSignalBlockedOrIgnored) {
    // A blocked mask and ignored signals both survive fork and exec, unlike handlers, which exec
    // resets. Without a reset on the way, the child would therefore start with SIGTERM and SIGUSR1
    // blocked and SIGHUP ignored. The mask set here is this thread's alone, which is the thread
    // that launches.
    sigset_t blocked;
    sigset_t previousMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &blocked, &previousMask);
    struct sigaction ignore {};
    struct sigaction previousHangUp {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGHUP, &ignore, &previousHangUp);

    auto child = prepareChild({"grep", "-E", "^Sig(Blk|Ign):", "/proc/self/status"});
    auto error = child.process->launch();

    // Both are put back before the first ASSERT, because a failed ASSERT leaves the function and
    // the tests after it would run with these signals blocked and ignored. The launch result is
    // kept in error until then.
    sigaction(SIGHUP, &previousHangUp, nullptr);
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ASSERT_EQ(error, std::nullopt);
    ASSERT_TRUE(runUntilFinished(child));
    // Each mask is printed as 16 hexadecimal digits, with bit n-1 standing for signal n. An
    // inherited SIGHUP (1) would make SigIgn end in 1, and an inherited SIGTERM (15) would show as
    // 4000 in SigBlk.
    EXPECT_EQ(child.record->output, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

TEST_P(PosixChildProcessTest, SignalsAfterTheEndReachNoOtherProcess) {
    auto child = prepareChild({"true"});
    ASSERT_EQ(child.process->launch(), std::nullopt);
    ASSERT_TRUE(runUntilFinished(child));

    // The process id may be reused from now on; the pidfd still names the ended child.
    child.process->terminate();
    child.process->kill();
    ASSERT_TRUE(drainMainQueue());
    // Late signals must not bring a second report either: the count stays at the one from the real
    // end.
    EXPECT_EQ(child.record->terminations, 1);
    EXPECT_FALSE(child.process->isRunning());
}

TEST_P(PosixChildProcessTest, WaitUntilExitOnAnotherThreadReturnsOnceTheChildHasEnded) {
    auto child = prepareChild({"sleep", "1000"});
    ASSERT_EQ(child.process->launch(), std::nullopt);
    auto returned = std::make_shared<std::atomic<bool>>(false);
    // Starts as true, so that the false expected below can only come from the waiter's own look
    // after its wait.
    auto runningAfterWait = std::make_shared<std::atomic<bool>>(true);
    std::thread waiter([process = child.process, returned, runningAfterWait] {
        process->waitUntilExit();
        // Stored before returned is set, so whoever sees returned as true also finds this answer
        // in place.
        runningAfterWait->store(process->isRunning());
        returned->store(true);
    });

    EXPECT_FALSE(returned->load());  // the child is still running: the wait cannot be over
    child.process->terminate();
    bool finished = runMainLoopUntil([&] { return returned->load(); });
    // If the wait has not come back in time, killing the child gives it a reason to, so that join
    // does not hang. No ASSERT may stand before the join: it could leave the function with the
    // thread still joinable, and destroying such a thread ends the whole program.
    if (!finished) child.process->kill();
    waiter.join();

    EXPECT_TRUE(finished);
    EXPECT_FALSE(runningAfterWait->load());
    ASSERT_TRUE(runUntilFinished(child));
}

TEST_P(PosixChildProcessTest, ExitWaitInTheBackgroundPostsAfterTheEnd) {
    auto child = prepareChild({"sleep", "1000"});
    ASSERT_EQ(child.process->launch(), std::nullopt);
    // The two flags start at the opposite of what is expected, so a callback that never ran cannot
    // pass for a good one.
    struct Wait {
        int calls = 0;
        bool runningAtCall = true;
        bool onMainThread = false;
    };
    auto wait = std::make_shared<Wait>();
    const auto mainThread = std::this_thread::get_id();
    child.process->waitForExitInBackground([wait, process = child.process, mainThread] {
        ++wait->calls;
        wait->runningAtCall = process->isRunning();
        wait->onMainThread = std::this_thread::get_id() == mainThread;
    });

    // Everything posted so far runs here while the child still sleeps, so a callback posted at
    // once instead of after the end would be counted.
    ASSERT_TRUE(drainMainQueue());
    EXPECT_EQ(wait->calls, 0);
    child.process->terminate();
    ASSERT_TRUE(runMainLoopUntil([wait] { return wait->calls > 0; }));
    ASSERT_TRUE(runUntilFinished(child));
    ASSERT_TRUE(drainMainQueue());

    EXPECT_EQ(wait->calls, 1);
    EXPECT_FALSE(wait->runningAtCall);
    EXPECT_TRUE(wait->onMainThread);
}

TEST_P(PosixChildProcessTest, TheChildOutlivingItsProcessObjectIsStillReaped) {
    auto child = prepareChild({"sleep", "1000"});
    ASSERT_EQ(child.process->launch(), std::nullopt);
    int pid = child.process->processIdentifier();
    // Opened while the child is known to run. The descriptor keeps naming this very process,
    // whatever becomes of its process object or its number.
    UniqueFd pidfd(openPidfd(pid));
    ASSERT_TRUE(pidfd.valid()) << g_strerror(errno);
    // Gives up the test's hold on the object; the record and the pipe in child stay, and they are
    // what the rest of the test looks at.
    child.process.reset();

    ASSERT_EQ(sendSignalThroughPidfd(pidfd.get(), SIGTERM), 0);
    ASSERT_TRUE(runUntilFinished(child));
    // The handler was set on an object the test has since let go, and it must still run, once.
    EXPECT_EQ(child.record->terminations, 1);
}

// reportedPath is the path the message must blame: the executable or the working directory,
// whichever stood in the way.
struct RefusedLaunch {
    const char* name;
    std::string executable;
    std::optional<std::string> workingDirectory;
    std::string reportedPath;
    int error;
};

TEST_P(PosixChildProcessTest, RefusedLaunchesReportTheErrorAndNeverRun) {
    TemporaryDirectory directory;
    std::string plainFile = (directory.path() / "not-a-program").string();
    std::ofstream(plainFile) << "#!/bin/sh\necho should not run\n";
    chmod(plainFile.c_str(), 0644);

    // The directory cases use a program that exists, so only the directory can be refused. Both
    // missing cases give ENOENT, and only the path in the message tells them apart.
    const RefusedLaunch cases[] = {
        {"missing executable", "/nonexistent/wendlow-missing-program", std::nullopt,
         "/nonexistent/wendlow-missing-program", ENOENT},
        {"executable without permission", plainFile, std::nullopt, plainFile, EACCES},
        {"missing working directory", "/usr/bin/env", "/nonexistent/wendlow-missing-directory",
         "/nonexistent/wendlow-missing-directory", ENOENT},
        {"working directory is a file", "/usr/bin/env", plainFile, plainFile, ENOTDIR},
    };
    for (const auto& refused : cases) {
        SCOPED_TRACE(refused.name);
        auto child = prepareChild({"echo", "should not run"});
        child.process->setExecutable(refused.executable);
        if (refused.workingDirectory) child.process->setWorkingDirectory(*refused.workingDirectory);

        auto error = child.process->launch();

        ASSERT_TRUE(error.has_value());
        // The whole text is compared, for example "/nonexistent/wendlow-missing-program: "
        // followed by the system's words for ENOENT.
        EXPECT_EQ(*error, refused.reportedPath + ": " + g_strerror(refused.error));
        EXPECT_FALSE(child.process->isRunning());
        EXPECT_EQ(child.process->processIdentifier(), 0);
        child.process->waitUntilExit();  // never launched: returns at once
        // The pipe reaches its end (nobody holds its writing end) without any output.
        ASSERT_TRUE(runMainLoopUntil([&] { return child.handlerAlive.expired(); }));
        // A termination handler posted by mistake would run here, before the count is compared
        // with 0.
        ASSERT_TRUE(drainMainQueue());
        EXPECT_EQ(child.record->output, "");
        EXPECT_EQ(child.record->terminations, 0);
    }
}

TEST_P(PosixChildProcessTest, TheEnvironmentMapIsTheChildsWholeEnvironment) {
    // Set in this process only. If the map were added to our environment instead of replacing it,
    // this variable would show up in the child's output.
    setenv("WENDLOW_TEST_PARENT_ONLY", "must not pass", 1);
    const std::map<std::string, std::string> environment{
        {"PATH", "/usr/bin:/bin"},           {"WENDLOW_EMPTY", ""},      {"WENDLOW_EQUALS", "a=b=c"},
        {"WENDLOW_SPACES", " two  spaces "}, {"WENDLOW_TEXT", "音效库"},
    };
    auto child = prepareChild({}, environment);  // env without arguments prints its environment
    ASSERT_EQ(child.process->launch(), std::nullopt);
    ASSERT_TRUE(runUntilFinished(child));
    unsetenv("WENDLOW_TEST_PARENT_ONLY");

    // A std::map is walked in the order of its names, and env prints its variables in the order it
    // received them. Comparing the whole text therefore catches a missing, changed or extra
    // variable, and a changed order too. A value may hold further equals signs:
    // "WENDLOW_EQUALS=a=b=c".
    std::string expected;
    for (const auto& [name, value] : environment) expected += name + "=" + value + "\n";
    EXPECT_EQ(child.record->output, expected);
}

TEST_P(PosixChildProcessTest, WithoutAnEnvironmentMapTheChildInheritsOurs) {
    setenv("WENDLOW_TEST_INHERITED", "passed on", 1);
    // No map at all is not the same as an empty map, which would mean an empty environment.
    auto child = prepareChild({}, std::nullopt);
    ASSERT_EQ(child.process->launch(), std::nullopt);
    ASSERT_TRUE(runUntilFinished(child));
    unsetenv("WENDLOW_TEST_INHERITED");

    // The added line break lets the search demand a whole line even when the variable comes first,
    // and keeps it from matching the tail of a longer name.
    std::string lines = "\n" + child.record->output;
    EXPECT_NE(lines.find("\nWENDLOW_TEST_INHERITED=passed on\n"), std::string::npos) << child.record->output;
}

TEST_P(PosixChildProcessTest, TheWorkingDirectoryAndArgumentsReachTheChildExactly) {
    TemporaryDirectory directory;
    auto workingDirectory = directory.path() / "工作 目录";
    std::filesystem::create_directory(workingDirectory);

    // With -P, pwd prints the directory the process is really in, with symbolic links resolved,
    // and does not trust the PWD variable.
    auto where = prepareChild({"pwd", "-P"});
    where.process->setWorkingDirectory(workingDirectory.string());
    ASSERT_EQ(where.process->launch(), std::nullopt);
    // printf repeats its format for each remaining argument, so every argument gets a line of its
    // own in brackets. An empty one shows as [], and one split at its space would show as two
    // lines.
    auto what = prepareChild({"printf", "[%s]\\n", "a b", "", "音效", "--port", "0"});
    ASSERT_EQ(what.process->launch(), std::nullopt);
    ASSERT_TRUE(runUntilFinished(where));
    ASSERT_TRUE(runUntilFinished(what));

    EXPECT_EQ(where.record->output, workingDirectory.string() + "\n");
    EXPECT_EQ(what.record->output, "[a b]\n[]\n[音效]\n[--port]\n[0]\n");
}

// A server that prints its last line and exits at once: the line must be handled before its
// end is reported, or the shell would report the end instead of what the server said. A
// grandchild keeps the pipe open, so no end of file comes to help.
TEST_P(PosixChildProcessTest, OutputWrittenBeforeTheEndArrivesBeforeTheTerminationHandler) {
    // Which of the two comes first, the output or the end, is a matter of timing, so one good
    // round would prove little.
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        auto child = prepareChild({"sh", "-c", "(sleep 2 &) ; printf 'last words\\n'; exit 3"});
        auto record = child.record;
        std::string outputAtEnd;
        bool sawEnd = false;
        // The output is copied inside the handler. Looking at the record only after the loop could
        // miss a wrong order, since late output might have arrived by then.
        child.process->setTerminationHandler([record, &outputAtEnd, &sawEnd] {
            outputAtEnd = record->output;
            sawEnd = true;
        });
        ASSERT_EQ(child.process->launch(), std::nullopt);
        ASSERT_TRUE(runMainLoopUntil([&] { return sawEnd; }));
        EXPECT_EQ(outputAtEnd, "last words\n");
        // The sleeping grandchild still holds the writing end, so the end of file is up to two
        // seconds away; dropping the handler ends this round's reading without waiting for it.
        child.pipe->clearReadabilityHandler();
    }
}

// A process id of 0 asks for the caller's own group.
int processGroupOf(int pid) { return static_cast<int>(getpgid(pid)); }

// Its own group, or its guard's, which the guard leads; not ours either way.
TEST_P(PosixChildProcessTest, TheChildStartsInAProcessGroupOfItsOwnThatItsChildrenJoin) {
    auto child = prepareChild({"sh", "-c", "sleep 1000 & echo worker $!; exec sleep 1000"});
    ASSERT_EQ(child.process->launch(), std::nullopt);
    // The line break comes last, so the number after "worker " is complete when it is parsed:
    // "worker 4321" gives 4321.
    ASSERT_TRUE(runMainLoopUntil([&] { return child.saw("\n"); }));
    int pid = child.process->processIdentifier();
    int worker = std::atoi(child.record->output.c_str() + std::string("worker ").size());
    // Started directly, the child leads its group, so the group's number is its own process id;
    // under a guard it is the guard's.
    int group = GetParam() ? child.process->guardProcessIdentifier() : pid;

    EXPECT_GT(group, 0);
    EXPECT_EQ(processGroupOf(pid), group);
    EXPECT_NE(processGroupOf(pid), processGroupOf(0));
    EXPECT_EQ(processGroupOf(worker), group);
    ::kill(worker, SIGKILL);
    // The worker has its own copy of the pipe's writing end, so ending the child alone would leave
    // the pipe open. Both are ended before the wait.
    child.process->kill();
    ASSERT_TRUE(runUntilFinished(child));
}

// A grandchild that floods the pipe, and keeps it open, neither delays the end nor comes
// between the child's last line and its end.
TEST_P(PosixChildProcessTest, AGrandchildFloodingThePipeDoesNotDelayTheEnd) {
    auto child = prepareChild({"sh", "-c", "yes flood & sleep 0.05; printf 'last words\\n'; exit 3"});
    auto record = child.record;
    auto outputAtEnd = std::make_shared<std::string>();
    auto ended = std::make_shared<bool>(false);
    child.process->setTerminationHandler([record, outputAtEnd, ended] {
        *outputAtEnd = record->output;
        *ended = true;
    });
    ASSERT_EQ(child.process->launch(), std::nullopt);
    // Started directly, the child leads its group, so this number still names the group, with the
    // flooding grandchild in it, after the child has ended.
    int group = child.process->processIdentifier();
    // The result is kept and not asserted yet, so that the flood is stopped even when the end was
    // not reported in time.
    bool reported = runMainLoopUntil([ended] { return *ended; }, 10.0);
    ::kill(-group, SIGKILL);  // the grandchild, still flooding
    ASSERT_TRUE(reported);
    // The leading line break asks for flood output before the last line, and the line itself must
    // be in one piece. Text after it is allowed, as the grandchild may have written on before the
    // child ended.
    EXPECT_NE(outputAtEnd->find("\nlast words\n"), std::string::npos);
    child.pipe->clearReadabilityHandler();
}

}  // namespace
}  // namespace wendlow
