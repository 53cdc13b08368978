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

    // Starts delivering what the child writes: `onChunk` runs on the main thread with each
    // chunk read (an owned copy), in reading order, as the output arrives. Every byte the
    // child wrote before it ended is delivered before the child's termination handler runs.
    // At end of file the reading stops and the handler is removed; no empty chunk is
    // delivered. Main thread only.
    virtual void setReadabilityHandler(std::function<void(Bytes)> onChunk) = 0;

    // Detaches the handler: no chunk is delivered after this returns (main thread).
    virtual void clearReadabilityHandler() = 0;

    // Text that must never be shown as it is where the output is copied for the user (the
    // one-time token the child was given): each occurrence is replaced. Main thread only.
    virtual void keepOutOfCopies(const std::string& secret) = 0;
};

// How a child ended: its exit status, or the signal that ended it.
struct ProcessTermination {
    bool bySignal = false;
    int code = 0;            // the exit status, or the signal's number
    std::string signalName;  // "SIGKILL"; empty for an exit or a signal without a name
};

// A child process, prepared, launched once, watched until it ends.
//
// The child starts in a process group of its own (with nothing of ours in it but, on Linux,
// the guard that watches it), which whatever it starts joins. Once the child has ended, what
// is left of that group is asked to end (SIGTERM) and made to (SIGKILL) after the stop grace
// period; the same happens to the whole group, the child included, when the shell dies
// without stopping it. A process that leaves the group on purpose (setsid) is out of reach.
class ChildProcess {
public:
    virtual ~ChildProcess() = default;

    virtual void setExecutable(const std::string& path) = 0;
    virtual void setArguments(const std::vector<std::string>& arguments) = 0;
    virtual void setWorkingDirectory(const std::string& path) = 0;
    virtual void setEnvironment(const std::map<std::string, std::string>& environment) = 0;
    virtual void setStandardOutput(std::shared_ptr<OutputPipe> pipe) = 0;
    virtual void setStandardError(std::shared_ptr<OutputPipe> pipe) = 0;

    // Posted to the main queue once the child has ended, after its output (see OutputPipe).
    virtual void setTerminationHandler(std::function<void()> onMainThread) = 0;

    // How long what is left of the child's process group has between SIGTERM and SIGKILL
    // (before launch; 2 seconds if never set).
    virtual void setStopGracePeriod(double seconds) = 0;

    // Starts the child (main thread: the death signal follows the thread that starts it).
    // Returns the description of the error when the system refuses.
    virtual std::optional<std::string> launch() = 0;

    // True from a successful launch until the child has ended.
    virtual bool isRunning() const = 0;

    // How the child ended, once it has and the system told; nothing before, or when the
    // system did not say (the child was reaped elsewhere).
    virtual std::optional<ProcessTermination> termination() const = 0;

    // SIGTERM and SIGKILL to this very process alone (never to a recycled process id).
    virtual void terminate() = 0;
    virtual void kill() = 0;

    // The exit wait of a stop: `onMainThread` is posted to the main queue once the child has
    // ended (at once if it has ended already). Nothing blocks: the platform learns of the end
    // on the main loop.
    virtual void waitForExitInBackground(std::function<void()> onMainThread) = 0;
};

class Processes {
public:
    virtual ~Processes() = default;
    virtual std::shared_ptr<ChildProcess> makeProcess() = 0;
    virtual std::shared_ptr<OutputPipe> makePipe() = 0;
};

}  // namespace wendlow
