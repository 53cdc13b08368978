// When the shell that launched a child is killed outright, the child receives SIGTERM.
// The shell is played by this test program started a second time in a helper role
// (chosen by an environment variable before any test runs).
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "child_support.h"
#include "platform/linux/Pidfd.h"
#include "platform/linux/process/PosixChildProcess.h"
#include "platform/linux/process/UniqueFd.h"

namespace wendlow {
namespace {

using namespace testing;

constexpr const char* kHelperRole = "WENDLOW_TEST_DEATH_SIGNAL_HELPER";

class DiscardingQueue final : public MainQueue {
public:
    void post(std::function<void()>) override {}
    void after(double, std::function<void()>) override {}
};

// The grandchild announces itself once it handles SIGTERM, and says so when it gets one.
// The handler writes with os.write: the signal may come while print() is still busy.
const char* const kGrandchildScript =
    "import os, signal\n"
    "def stop(*_):\n"
    "    os.write(1, b'grandchild received SIGTERM\\n')\n"
    "    os._exit(0)\n"
    "signal.signal(signal.SIGTERM, stop)\n"
    "print('grandchild ready', flush=True)\n"
    "while True: signal.pause()\n";

// The helper role: launch the grandchild from the main thread, tell its process id on
// standard output (which the grandchild shares), then wait to be killed.
[[noreturn]] void actAsLaunchingShell() {
    static DiscardingQueue queue;
    static PosixProcesses processes(queue);
    static auto grandchild = processes.makePosixProcess();
    grandchild->setExecutable("/usr/bin/env");
    grandchild->setArguments({"/usr/bin/python3", "-c", kGrandchildScript});
    grandchild->setEnvironment(plainEnvironment());
    if (grandchild->launch()) _exit(1);
    std::string line = "grandchild " + std::to_string(grandchild->processIdentifier()) + "\n";
    [[maybe_unused]] ssize_t written = write(STDOUT_FILENO, line.data(), line.size());
    while (true) pause();
}

[[maybe_unused]] const bool kRoleChosen = [] {
    if (std::getenv(kHelperRole) != nullptr) actAsLaunchingShell();
    return true;
}();

TEST(DeathSignal, TheChildOfAKilledShellReceivesSigterm) {
    auto environment = plainEnvironment();
    environment[kHelperRole] = "1";
    auto shell = prepareChild({}, environment);
    shell.process->setExecutable(std::filesystem::read_symlink("/proc/self/exe").string());
    ASSERT_EQ(shell.process->launch(), std::nullopt);
    ASSERT_TRUE(runMainLoopUntil([&] { return shell.saw("grandchild ready\n") || shell.ended(); }))
        << shell.record->output;
    auto announced = shell.record->output.find("grandchild ");
    ASSERT_NE(announced, std::string::npos) << shell.record->output;
    UniqueFd grandchild(openPidfd(std::atoi(shell.record->output.c_str() + announced + 11)));
    ASSERT_TRUE(grandchild.valid()) << g_strerror(errno);

    shell.process->kill();

    // The grandchild shares the pipe: its end, as well as the shell's, ends the output.
    bool stopped = runMainLoopUntil([&] { return shell.saw("grandchild received SIGTERM\n") && shell.ended(); });
    bool gone = runMainLoopUntil([&] { return shell.handlerAlive.expired(); });
    if (!gone) sendSignalThroughPidfd(grandchild.get(), SIGKILL);
    EXPECT_TRUE(stopped) << shell.record->output;
    EXPECT_TRUE(gone);
    EXPECT_TRUE(runUntilFinished(shell));
}

}  // namespace
}  // namespace wendlow
