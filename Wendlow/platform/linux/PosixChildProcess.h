#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ChildProcess.h"
#include "platform/MainQueue.h"

namespace wendlow {

// A child process started with fork and execve, watched through a pidfd.
//
// launch() must run on the main thread: the child is asked for SIGTERM when the thread that
// forked it ends, which for the main thread means when the shell ends, however it ends.
// One waiter thread per process reaps it; every signal goes through the pidfd, so none can
// reach a process that later takes over the same process id.
class PosixChildProcess final : public ChildProcess {
public:
    explicit PosixChildProcess(MainQueue& mainQueue);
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

    std::optional<std::string> launch() override;

    bool isRunning() const override;
    int processIdentifier() const override;
    void terminate() override;
    void kill() override;
    void waitUntilExit() override;
    void waitForExitInBackground(std::function<void()> onMainThread) override;

    struct State;

private:
    void signal(int number) const;

    std::string executable_;
    std::vector<std::string> arguments_;
    std::optional<std::string> workingDirectory_;
    std::optional<std::map<std::string, std::string>> environment_;
    std::shared_ptr<OutputPipe> standardOutput_;
    std::shared_ptr<OutputPipe> standardError_;
    std::shared_ptr<State> state_;
};

}  // namespace wendlow
