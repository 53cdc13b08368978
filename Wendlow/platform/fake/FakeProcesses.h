/*
 * Stands in for child processes and their output pipes without starting anything. FakeProcesses
 * hands out pipes and processes and keeps a shared pointer to each, so a test can script and
 * inspect them after the code under test lets go. Output chunks, termination handlers and exit
 * waits go through the shared main queue, so their effects show only once the test pumps it, while
 * state such as isRunning() changes at once.
 */
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ChildProcess.h"
#include "platform/fake/FakeMainQueue.h"

namespace wendlow {

// The handler is checked twice, when a chunk is written and again when its queued delivery runs. A
// chunk written before a detach but not yet delivered is therefore dropped.
class FakeOutputPipe final : public OutputPipe {
public:
    explicit FakeOutputPipe(FakeMainQueue& queue) : queue_(queue) {}

    void setReadabilityHandler(std::function<void(Bytes)> onChunk) override { handler_ = std::move(onChunk); }
    void clearReadabilityHandler() override {
        handler_ = nullptr;
        cleared = true;
    }
    void keepOutOfCopies(const std::string& secret) override { secrets.push_back(secret); }
    std::vector<std::string> secrets;

    // What the real reader does with a chunk it read: post it to the main queue, unless detached.
    void write(const Bytes& chunk) {
        if (!handler_) return;
        // The queued work captures this pipe by plain pointer, so the pipe must outlive the
        // queue's pending work; FakeProcesses::pipes holds it for that.
        queue_.post([this, chunk] {
            if (handler_) handler_(chunk);
        });
    }
    void write(const std::string& text) { write(Bytes(text.begin(), text.end())); }
    // Detaches without setting `cleared`, which tells an end of output from a deliberate
    // clearReadabilityHandler(). Chunks still queued are lost too, so pump the queue first if they
    // should arrive.
    void endOfFile() { handler_ = nullptr; }
    bool attached() const { return static_cast<bool>(handler_); }

    bool cleared = false;

private:
    FakeMainQueue& queue_;
    std::function<void(Bytes)> handler_;
};

// A scripted child process. It ends when the test says so, or on a signal it does not ignore.
class FakeChildProcess final : public ChildProcess {
public:
    explicit FakeChildProcess(FakeMainQueue& queue) : queue_(queue) {}

    void setExecutable(const std::string& path) override { executable = path; }
    void setArguments(const std::vector<std::string>& values) override { arguments = values; }
    void setWorkingDirectory(const std::string& path) override { workingDirectory = path; }
    void setEnvironment(const std::map<std::string, std::string>& values) override { environment = values; }
    void setStandardOutput(std::shared_ptr<OutputPipe> pipe) override { standardOutput = pipe; }
    void setStandardError(std::shared_ptr<OutputPipe> pipe) override { standardError = pipe; }
    void setTerminationHandler(std::function<void()> onMainThread) override {
        terminationHandler_ = std::move(onMainThread);
    }
    void setStopGracePeriod(double seconds) override { stopGraceSeconds = seconds; }

    std::optional<std::string> launch() override {
        ++launches;
        // Runs before the snapshots and the error check below, so the hook can still change the
        // pipe, the handler or launchError for this launch. The child is not running yet, so an
        // exit() from the hook does nothing.
        if (onLaunch) onLaunch();
        auto* pipe = dynamic_cast<FakeOutputPipe*>(standardOutput.get());
        outputAttachedAtLaunch = pipe != nullptr && pipe->attached();
        terminationHandlerSetAtLaunch = static_cast<bool>(terminationHandler_);
        // A failed launch leaves the child neither running nor ended: the termination handler is
        // not posted and exit waits stay pending.
        if (launchError) return launchError;
        running_ = true;
        return std::nullopt;
    }
    bool isRunning() const override { return running_; }
    // After exit(std::nullopt) this is empty although the child has ended, so an empty result
    // alone does not mean it still runs.
    std::optional<ProcessTermination> termination() const override {
        if (!ended_) return std::nullopt;
        return endedAs;
    }

    // The signal is recorded even when the child is not running or ignores it. With
    // ignoresTerminate set, terminate() then kill() leaves signals as {15, 9} and the child ends
    // with signal 9.
    void terminate() override {
        signals.push_back(15);
        if (running_ && !ignoresTerminate) exit(ProcessTermination{true, 15, "SIGTERM"});
    }
    void kill() override {
        signals.push_back(9);
        if (running_ && !survivesKill) exit(ProcessTermination{true, 9, "SIGKILL"});
    }
    // A wait begun after the end is posted straight away; an earlier one is kept until exit()
    // posts it.
    void waitForExitInBackground(std::function<void()> onMainThread) override {
        ++exitWaits;
        if (ended_) queue_.post(std::move(onMainThread));
        else exitWaiters_.push_back(std::move(onMainThread));
    }

    // The child ends: the platform posts its termination handler and wakes every exit wait,
    // in the order `exitWaitFirst` chooses.
    void exit(std::optional<ProcessTermination> how = ProcessTermination{}) {
        // Only a running child can end, so a second exit() neither changes endedAs nor posts the
        // handler again.
        if (!running_) return;
        running_ = false;
        endedAs = how;
        ended_ = true;
        auto waiters = std::move(exitWaiters_);
        exitWaiters_.clear();
        if (exitWaitFirst) postWaiters(waiters);
        if (terminationHandler_) queue_.post(terminationHandler_);
        if (!exitWaitFirst) postWaiters(waiters);
    }

    std::string executable;
    std::vector<std::string> arguments;
    std::string workingDirectory;
    std::map<std::string, std::string> environment;
    std::shared_ptr<OutputPipe> standardOutput, standardError;
    std::optional<std::string> launchError;
    std::optional<double> stopGraceSeconds;
    std::function<void()> onLaunch;  // runs as the launch begins
    bool ignoresTerminate = false;
    bool survivesKill = false;
    bool exitWaitFirst = false;
    int launches = 0;
    bool outputAttachedAtLaunch = false;
    bool terminationHandlerSetAtLaunch = false;
    int exitWaits = 0;
    std::vector<int> signals;
    std::optional<ProcessTermination> endedAs;  // how it ended, as the system tells

private:
    void postWaiters(std::vector<std::function<void()>>& waiters) {
        for (auto& waiter : waiters) queue_.post(std::move(waiter));
    }

    FakeMainQueue& queue_;
    std::function<void()> terminationHandler_;
    std::vector<std::function<void()>> exitWaiters_;
    bool running_ = false;
    bool ended_ = false;
};

class FakeProcesses final : public Processes {
public:
    explicit FakeProcesses(FakeMainQueue& queue) : queue_(queue) {}

    std::shared_ptr<ChildProcess> makeProcess() override {
        auto process = std::make_shared<FakeChildProcess>(queue_);
        // Runs before the process is added to `processes` and before the caller sees it, so flags
        // such as launchError are in place by the first launch().
        if (prepare) prepare(*process);
        processes.push_back(process);
        return process;
    }
    std::shared_ptr<OutputPipe> makePipe() override {
        auto pipe = std::make_shared<FakeOutputPipe>(queue_);
        pipes.push_back(pipe);
        return pipe;
    }

    std::function<void(FakeChildProcess&)> prepare;  // set up each new process
    std::vector<std::shared_ptr<FakeChildProcess>> processes;
    std::vector<std::shared_ptr<FakeOutputPipe>> pipes;

private:
    FakeMainQueue& queue_;
};

}  // namespace wendlow
