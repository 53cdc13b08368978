/*
 * Makes child processes and output pipes as shared objects, each built on the one main queue,
 * which must outlive this factory.
 */
#include "platform/linux/PosixProcesses.h"

#include "platform/linux/PipeOutput.h"
#include "platform/linux/PosixChildProcess.h"

namespace wendlow {

PosixProcesses::PosixProcesses(MainQueue& mainQueue) : mainQueue_(mainQueue) {}

std::shared_ptr<ChildProcess> PosixProcesses::makeProcess() {
    return std::make_shared<PosixChildProcess>(mainQueue_);
}

std::shared_ptr<OutputPipe> PosixProcesses::makePipe() { return std::make_shared<PipeOutput>(mainQueue_); }

}  // namespace wendlow
