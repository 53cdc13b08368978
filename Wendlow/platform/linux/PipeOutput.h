#pragma once

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/ChildProcess.h"
#include "platform/MainQueue.h"
#include "platform/linux/OutputGate.h"
#include "platform/linux/UniqueFd.h"

namespace wendlow {

// A pipe whose writing end goes to a child process and whose reading end is read by a
// background thread. Chunks reach the handler through the main queue, in reading order.
class PipeOutput final : public OutputPipe {
public:
    explicit PipeOutput(MainQueue& mainQueue);
    ~PipeOutput() override;
    PipeOutput(const PipeOutput&) = delete;
    PipeOutput& operator=(const PipeOutput&) = delete;

    void setReadabilityHandler(std::function<void(Bytes)> onChunk) override;
    // Also waits for the reader thread to end, which takes no longer than a read that has
    // already begun: once this returns the reader posts nothing more.
    void clearReadabilityHandler() override;

    // For the launch of the child that writes into the pipe: the writing end (-1 when the
    // pipe could not be made or the end is closed), why the pipe could not be made, and
    // closing the parent's copy once the child holds its own.
    int writeEnd() const { return writeEnd_.get(); }
    const std::optional<std::string>& creationError() const { return creationError_; }
    void closeWriteEnd() { writeEnd_.reset(); }
    // What a process's end waits behind: the output it wrote before it ended.
    const std::shared_ptr<OutputGate>& gate() const { return gate_; }

    struct Reader;

private:
    MainQueue& mainQueue_;
    std::shared_ptr<UniqueFd> readEnd_;
    UniqueFd writeEnd_;
    std::optional<std::string> creationError_;
    std::shared_ptr<OutputGate> gate_;
    std::shared_ptr<Reader> reader_;
    std::thread readerThread_;
};

}  // namespace wendlow
