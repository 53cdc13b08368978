#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Bytes.h"

namespace wendlow {

// The reading end of the pipe that carries a child's output.
class OutputPipe {
public:
    virtual ~OutputPipe() = default;

    // Starts delivering what the child writes. A background reader reads the pipe and posts
    // each chunk (an owned copy) to the main queue, where `onChunk` runs, in reading order.
    // At end of file the reader stops and the handler is removed; no empty chunk is delivered.
    virtual void setReadabilityHandler(std::function<void(Bytes)> onChunk) = 0;

    // Detaches the reader: no chunk is delivered after this returns (main thread).
    virtual void clearReadabilityHandler() = 0;
};

// A child process, prepared, launched once, watched until it ends.
class ChildProcess {
public:
    virtual ~ChildProcess() = default;

    virtual void setExecutable(const std::string& path) = 0;
    virtual void setArguments(const std::vector<std::string>& arguments) = 0;
    virtual void setWorkingDirectory(const std::string& path) = 0;
    virtual void setEnvironment(const std::map<std::string, std::string>& environment) = 0;
    virtual void setStandardOutput(std::shared_ptr<OutputPipe> pipe) = 0;
    virtual void setStandardError(std::shared_ptr<OutputPipe> pipe) = 0;

    // Runs on the main thread (posted to the main queue) once the child has ended.
    virtual void setTerminationHandler(std::function<void()> onMainThread) = 0;

    // Starts the child (main thread: the death signal follows the thread that forks).
    // Returns the description of the error when the system refuses.
    virtual std::optional<std::string> launch() = 0;

    // True from a successful launch until the child has ended.
    virtual bool isRunning() const = 0;
    virtual int processIdentifier() const = 0;

    // SIGTERM and SIGKILL to this very process (never to a recycled process id).
    virtual void terminate() = 0;
    virtual void kill() = 0;

    // Blocks the calling thread until the child has ended. Never call it on the main thread.
    virtual void waitUntilExit() = 0;

    // The exit wait of a stop: a background worker blocks until the child has ended, then
    // posts `onMainThread` to the main queue.
    virtual void waitForExitInBackground(std::function<void()> onMainThread) = 0;
};

class Processes {
public:
    virtual ~Processes() = default;
    virtual std::shared_ptr<ChildProcess> makeProcess() = 0;
    virtual std::shared_ptr<OutputPipe> makePipe() = 0;
};

}  // namespace wendlow
