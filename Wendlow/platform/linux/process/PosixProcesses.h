#pragma once

#include <memory>
#include <string>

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

    // The shell's own: the installed guard, and the output mirrored to our standard error.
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

private:
    MainQueue& mainQueue_;
    std::shared_ptr<ProcessGroupGuards> guards_;
    std::shared_ptr<OutputMirror> mirror_;
};

}  // namespace wendlow
