// The program the shell becomes at its end (launcher/wendlow-exit.c): it waits for the
// shell's own children, closes what the shell left open so that a child waiting for its
// connection to end does end, kills what does not end in time, reaps them all and exits
// with the shell's status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace wendlow {
namespace {

struct Ended {
    int status = -1;                   // the exit status, -1 when it did not exit normally
    std::vector<int> children;         // "child PID"
    std::vector<int> endOfConnection;  // "eof PID"
    bool caughtWaiting = false;        // whileWaiting was called
};

// The process at `self` (/proc/PID) runs the exit program and ignores SIGINT, SIGTERM and
// SIGHUP.
bool ignoresQuits(const std::string& self) {
    std::error_code error;
    auto exe = std::filesystem::read_symlink(self + "/exe", error);
    if (error || exe.filename() != std::filesystem::path(WENDLOW_EXIT_PROGRAM).filename()) return false;
    std::ifstream status(self + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigIgn:", 0) != 0) continue;
        unsigned long long ignored = std::stoull(line.substr(7), nullptr, 16);
        unsigned long long quits = (1ULL << (SIGINT - 1)) | (1ULL << (SIGTERM - 1)) | (1ULL << (SIGHUP - 1));
        return (ignored & quits) == quits;
    }
    return false;
}

// Runs the shell's stand-in with the exit program and reads everything it and its children
// say, up to the end of all of them. `whileWaiting`, when given, is called with the process's
// id once it has become the exit program and set itself up.
Ended runExitProgram(const std::vector<std::string>& arguments,
                     const std::function<void(pid_t)>& whileWaiting = nullptr) {
    std::vector<std::string> command = {WENDLOW_EXIT_PARENT, WENDLOW_EXIT_PROGRAM};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : command) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0) return {};
    pid_t parent = fork();
    if (parent == 0) {
        dup2(output[1], STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(output[1]);
    std::string said;
    bool caughtWaiting = false;
    if (whileWaiting) {
        // Once the exit program has set itself up: it runs as the stand-in's image and ignores
        // what a second quit sends.
        std::string self = "/proc/" + std::to_string(parent);
        for (int tries = 0; tries < 300000 && !caughtWaiting; ++tries) {
            caughtWaiting = ignoresQuits(self);
            if (!caughtWaiting) sched_yield();
        }
        if (caughtWaiting) whileWaiting(parent);
    }
    char buffer[256];
    ssize_t size = 0;
    while ((size = read(output[0], buffer, sizeof buffer)) > 0) said.append(buffer, static_cast<size_t>(size));
    close(output[0]);
    int status = 0;
    waitpid(parent, &status, 0);
    Ended ended;
    ended.caughtWaiting = caughtWaiting;
    ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream lines(said);
    std::string word;
    int pid = 0;
    while (lines >> word >> pid) (word == "child" ? ended.children : ended.endOfConnection).push_back(pid);
    return ended;
}

// Neither running nor a zombie: reaped.
bool gone(int pid) { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }

TEST(ExitProgramTest, ItAwaitsAndReapsTheChildrenAndExitsWithTheShellsStatus) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        size_t children;
        size_t connectionsEnded;
    };
    const std::vector<Case> cases = {
        {"no child", {"0", "1000"}, 0, 0, 0},
        {"a child that ends by itself", {"1", "30000", "ends"}, 1, 1, 0},
        // Its connection is closed by the exit program, not by a kill at the limit, which
        // would take 30 s and say nothing.
        {"a child that ends once its connection does", {"0", "30000", "ends", "connected"}, 0, 2, 1},
        {"a child that does not end in time is killed", {"7", "100", "stubborn"}, 7, 1, 0},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        Ended ended = runExitProgram(each.arguments);
        EXPECT_EQ(ended.status, each.status);
        ASSERT_EQ(ended.children.size(), each.children);
        EXPECT_EQ(ended.endOfConnection.size(), each.connectionsEnded);
        for (int child : ended.children) EXPECT_TRUE(gone(child)) << "child " << child << " was left";
    }
}

// A second quit from the terminal (Ctrl+C again, or SIGTERM) while the exit program waits
// neither cuts the wait short nor changes the status.
TEST(ExitProgramTest, AQuitAskedForAgainDoesNotCutTheWaitShort) {
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        Ended ended = runExitProgram({"3", "30000", "ends"}, [&](pid_t waiting) { kill(waiting, signalNumber); });
        EXPECT_TRUE(ended.caughtWaiting) << "the exit program never ignored the quit signals";
        EXPECT_EQ(ended.status, 3);
        ASSERT_EQ(ended.children.size(), 1U);
        EXPECT_TRUE(gone(ended.children[0]));
    }
}

TEST(ExitProgramTest, AMisuseIsRefusedWithStatusTwo) {
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {}, {"0"}, {"zero", "1000"}, {"0", "-1"}, {"256", "1000"}, {"0", "1000", "x"}, {"0", "1000", "999"}}) {
        std::vector<std::string> command = {WENDLOW_EXIT_PROGRAM};
        command.insert(command.end(), arguments.begin(), arguments.end());
        std::string line;
        for (const std::string& part : command) line += part + " ";
        SCOPED_TRACE(line);
        std::vector<char*> argv;
        for (std::string& argument : command) argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid_t program = fork();
        if (program == 0) {
            int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
            dup2(quiet, STDERR_FILENO);
            execv(argv[0], argv.data());
            _exit(127);
        }
        int status = 0;
        waitpid(program, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    }
}

}  // namespace
}  // namespace wendlow
