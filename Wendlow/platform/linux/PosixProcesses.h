#pragma once

#include "platform/ChildProcess.h"
#include "platform/MainQueue.h"

namespace wendlow {

// Child processes started with fork and execve, their output read through pipes.
class PosixProcesses final : public Processes {
public:
    explicit PosixProcesses(MainQueue& mainQueue);

    std::shared_ptr<ChildProcess> makeProcess() override;
    std::shared_ptr<OutputPipe> makePipe() override;

private:
    MainQueue& mainQueue_;
};

}  // namespace wendlow
