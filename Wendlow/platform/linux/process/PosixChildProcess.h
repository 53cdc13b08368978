#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ChildProcess.h"
#include "platform/MainQueue.h"

namespace wendlow {

class ProcessGroupGuards;

// A child process started with clone and execve, watched through a pidfd on the default GLib
// main context: no thread of its own.
//
// launch() must run on the main thread: the child is asked for SIGTERM when the thread that
// started it ends, which for the main thread means when the shell ends, however it ends.
// The child starts in a process group of its own. When the pidfd reports its end, the main
// thread reaps it (the one reaper), reads what its output pipe still holds, and only then
// posts the termination handler and the exit waits: the output a child wrote before it
// ended always comes first. Every signal goes through the pidfd, so none can reach a
// process that later takes over the same process id.
//
// With `guards`, each launch starts a guard leading a new process group, which starts the
// child as its own child in that group and hands us its pidfd: the guard, a subreaper, stops
// what is left of the child's tree once the child has ended, and all of it if the shell dies
// (see ProcessGroupGuards). The child is not ours to reap then: its end is seen through the
// pidfd all the same.
class PosixChildProcess final : public ChildProcess {
public:
    // `onStop`, if set, is called by terminate(), once the SIGTERM is sent.
    PosixChildProcess(MainQueue& mainQueue, std::shared_ptr<ProcessGroupGuards> guards = nullptr,
                      std::shared_ptr<std::function<void()>> onStop = nullptr);
    ~PosixChildProcess() override;
    PosixChildProcess(const PosixChildProcess&) = delete;
    PosixChildProcess& operator=(const PosixChildProcess&) = delete;

    void setExecutable(const std::string& path) override;
    void setArguments(const std::vector<std::string>& arguments) override;
    void setWorkingDirectory(const std::string& path) override;
    // Replaces the child's environment entirely; without it the child inherits ours.
    void setEnvironment(const std::map<std::string, std::string>& environment) override;
    // Without a pipe the stream is inherited. Standard input is always inherited.
    void setStandardOutput(std::shared_ptr<OutputPipe> pipe) override;
    void setStandardError(std::shared_ptr<OutputPipe> pipe) override;
    void setTerminationHandler(std::function<void()> onMainThread) override;
    void setStopGracePeriod(double seconds) override;

    std::optional<std::string> launch() override;

    bool isRunning() const override;
    // Read from the child's reaping: its exit status or the signal that ended it.
    std::optional<ProcessTermination> termination() const override;
    // The child's process id, 0 before a successful launch.
    int processIdentifier() const;
    void terminate() override;
    void kill() override;
    // Blocks the calling thread until the child has ended. Never call it on the main thread.
    void waitUntilExit();
    // The same, at most `seconds`; returns whether the child has ended. Only where the main
    // loop cannot run anyway (PosixProcesses::stopEveryChildNow).
    bool waitUntilExit(double seconds);
    double stopGracePeriod() const { return stopGraceSeconds_; }
    void waitForExitInBackground(std::function<void()> onMainThread) override;

    // The guard's process id while it runs, else 0 (for tests).
    int guardProcessIdentifier() const;

    struct State;

private:
    std::string executable_;
    std::vector<std::string> arguments_;
    std::optional<std::string> workingDirectory_;
    std::optional<std::map<std::string, std::string>> environment_;
    std::shared_ptr<OutputPipe> standardOutput_;
    std::shared_ptr<OutputPipe> standardError_;
    double stopGraceSeconds_ = 2.0;
    std::shared_ptr<ProcessGroupGuards> guards_;
    std::shared_ptr<std::function<void()>> onStop_;
    std::shared_ptr<State> state_;
};

}  // namespace wendlow
