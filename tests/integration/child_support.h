#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "integration_support.h"
#include "platform/linux/process/PosixChildProcess.h"
#include "platform/linux/process/PosixProcesses.h"

namespace wendlow::testing {

// The children's processes as the shell makes them: each child started by a guard of its own
// (platform/linux/guard).
inline PosixProcesses& guardedTestProcesses() {
    static auto* processes = new PosixProcesses(testQueue(), PosixProcesses::Options{WENDLOW_GUARD, nullptr});
    return *processes;
}

// Which processes testProcesses() makes: unguarded ones unless a test chooses the guarded.
inline bool& testProcessesGuarded() {
    static bool guarded = false;
    return guarded;
}

inline PosixProcesses& testProcesses() {
    static auto* processes = new PosixProcesses(testQueue());
    return testProcessesGuarded() ? guardedTestProcesses() : *processes;
}

inline const std::map<std::string, std::string>& plainEnvironment() {
    static const std::map<std::string, std::string> environment{{"PATH", "/usr/bin:/bin"}};
    return environment;
}

// What reached the main thread from one child: its output and the end of it.
struct ChildRecord {
    std::string output;
    std::vector<std::size_t> chunkSizes;
    int terminations = 0;
    bool terminatedOnMainThread = true;
    bool runningWhenTerminated = false;
};

// A child of /usr/bin/env with stdout and stderr in one pipe, recorded into `record`.
// `handlerAlive` expires once the pipe has let go of its readability handler.
struct RecordedChild {
    std::shared_ptr<PosixChildProcess> process;
    std::shared_ptr<OutputPipe> pipe;
    std::shared_ptr<ChildRecord> record = std::make_shared<ChildRecord>();
    std::weak_ptr<int> handlerAlive;

    bool ended() const { return record->terminations > 0; }
    bool saw(const std::string& text) const { return record->output.find(text) != std::string::npos; }
};

// Without an environment map the child inherits ours.
inline RecordedChild prepareChild(
    const std::vector<std::string>& arguments,
    const std::optional<std::map<std::string, std::string>>& environment = plainEnvironment()) {
    RecordedChild child;
    child.process = testProcesses().makePosixProcess();
    child.pipe = testProcesses().makePipe();
    child.process->setExecutable("/usr/bin/env");
    child.process->setArguments(arguments);
    if (environment) child.process->setEnvironment(*environment);
    child.process->setStandardOutput(child.pipe);
    child.process->setStandardError(child.pipe);

    auto token = std::make_shared<int>(0);
    child.handlerAlive = token;
    child.pipe->setReadabilityHandler([record = child.record, token](Bytes chunk) {
        record->chunkSizes.push_back(chunk.size());
        record->output.append(chunk.begin(), chunk.end());
    });
    const auto mainThread = std::this_thread::get_id();
    child.process->setTerminationHandler(
        [record = child.record, weakProcess = std::weak_ptr<ChildProcess>(child.process), mainThread] {
            ++record->terminations;
            if (std::this_thread::get_id() != mainThread) record->terminatedOnMainThread = false;
            if (auto process = weakProcess.lock()) record->runningWhenTerminated = process->isRunning();
        });
    return child;
}

// Output complete (the handler released at end of file) and the end handled.
inline bool runUntilFinished(const RecordedChild& child) {
    return runMainLoopUntil([&child] { return child.ended() && child.handlerAlive.expired(); });
}

}  // namespace wendlow::testing
