#pragma once

#include <glib.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ChildProcess.h"
#include "platform/linux/process/UniqueFd.h"

namespace wendlow {

class OutputMirror;

// A pipe whose writing end goes to a child process and whose reading end is watched on the
// default GLib main context. The main thread reads it without ever blocking (the reading end
// is non-blocking), at most 64 KiB per dispatch, and hands each chunk straight to the handler:
// nothing is queued, so while the main thread is busy the pipe fills up and the writer waits.
// The pipe itself is the back-pressure.
//
// Main thread only.
class PipeOutput final : public OutputPipe {
public:
    // Every chunk read is also copied to `mirror`, if there is one, before it is delivered.
    explicit PipeOutput(std::shared_ptr<OutputMirror> mirror = nullptr);
    // The mirror shows the secret as "[startup token]".
    void keepOutOfCopies(const std::string& secret) override;
    ~PipeOutput() override;
    PipeOutput(const PipeOutput&) = delete;
    PipeOutput& operator=(const PipeOutput&) = delete;

    void setReadabilityHandler(std::function<void(Bytes)> onChunk) override;
    void clearReadabilityHandler() override;

    // Reads and delivers, now, what the pipe holds at this moment, and no more (a grandchild
    // that keeps writing cannot hold it up). Called once the writing child has ended, before
    // its end is reported: every byte the child wrote before it ended is in the pipe then.
    void drainWrittenOutput();

    // For the launch of the child that writes into the pipe: the writing end (-1 when the
    // pipe could not be made or the end is closed), why the pipe could not be made, and
    // closing the parent's copy once the child holds its own.
    int writeEnd() const { return writeEnd_.get(); }
    const std::optional<std::string>& creationError() const { return creationError_; }
    void closeWriteEnd() { writeEnd_.reset(); }

    struct Reader;

private:
    std::shared_ptr<UniqueFd> readEnd_;
    UniqueFd writeEnd_;
    std::optional<std::string> creationError_;
    std::shared_ptr<OutputMirror> mirror_;
    std::shared_ptr<Reader> reader_;
};

}  // namespace wendlow
