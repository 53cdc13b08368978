#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ChildProcess.h"
#include "platform/MainQueue.h"

namespace wendlow {

class OutputMirror;
class PosixChildProcess;
class ProcessGroupGuards;

// Child processes started with clone and execve, their output read through pipes.
class PosixProcesses final : public Processes {
public:
    struct Options {
        // The guard program for the children's process groups; empty: no guard.
        std::string guard;
        // Where every pipe copies what it reads; none: nowhere.
        std::shared_ptr<OutputMirror> mirror;
    };

    // The shell's own: the installed guard; the output is copied nowhere (see copyOutputWhen).
    static Options forTheShell();

    explicit PosixProcesses(MainQueue& mainQueue, Options options = {});
    // Waits for the guards (see ProcessGroupGuards::finish).
    ~PosixProcesses() override;
    PosixProcesses(const PosixProcesses&) = delete;
    PosixProcesses& operator=(const PosixProcesses&) = delete;

    std::shared_ptr<ChildProcess> makeProcess() override;
    // The same, as what it is: for the tests of this layer, which look at its process id.
    std::shared_ptr<PosixChildProcess> makePosixProcess();
    std::shared_ptr<OutputPipe> makePipe() override;

    // The server's output is the server's: it is shown, stored or logged only when the user
    // asks for it. When `wanted` says so as a pipe is made (it is asked then, once the
    // command line has been read), the pipe copies what it reads to the shell's standard
    // error, each line behind kServerOutputPrefix.
    void copyOutputWhen(std::function<bool()> wanted);

    // The stop of every child still running, blocking the calling thread until it is done:
    // SIGTERM, SIGKILL to those still running after their grace period, then what is left
    // of their trees (the guards are awaited). For the end of the process when the main
    // loop can no longer run (the display is gone).
    void stopEveryChildNow();
    // Waits for the children's guards, once every child's stop is over: they end once what
    // was left of their trees has (ProcessGroupGuards::finish). For the end of the process.
    void awaitGuards();

    // Called on the main thread whenever one of its children is asked to stop (terminate()),
    // once the child has been sent SIGTERM; not by stopEveryChildNow().
    void setStopHandler(std::function<void()> onStop);

private:
    std::shared_ptr<std::function<void()>> onStop_ = std::make_shared<std::function<void()>>();
    std::vector<std::weak_ptr<PosixChildProcess>> children_;
    MainQueue& mainQueue_;
    std::shared_ptr<ProcessGroupGuards> guards_;
    std::shared_ptr<OutputMirror> mirror_;
    std::function<bool()> copyWanted_;
};

// What marks each line of the server's output on the shell's standard error.
inline constexpr const char* kServerOutputPrefix = "tallowby: ";

}  // namespace wendlow
