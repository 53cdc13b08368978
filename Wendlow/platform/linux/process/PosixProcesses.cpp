/*
 * Makes child processes and their output pipes, and can stop all the children at once when the
 * main loop is gone. The children share one set of guards and one stop handler slot; the list
 * holds them weakly, so their lifetime stays with whoever asked for them. The pipes share one
 * mirror, given in the options or made on demand.
 */
#include "platform/linux/process/PosixProcesses.h"

#include <glib.h>
#include <unistd.h>

#include <utility>

#include "platform/linux/process/OutputMirror.h"
#include "platform/linux/process/PipeOutput.h"
#include "platform/linux/process/PosixChildProcess.h"
#include "platform/linux/process/ProcessGroupGuards.h"

namespace wendlow {

PosixProcesses::Options PosixProcesses::forTheShell() {
    std::string guard = ProcessGroupGuards::installedGuard();
    if (guard.empty()) g_warning("no wendlow-guard found: the processes the server starts are not guarded");
    return Options{std::move(guard), nullptr};
}

PosixProcesses::PosixProcesses(MainQueue& mainQueue, Options options)
    : mainQueue_(mainQueue),
      guards_(options.guard.empty() ? nullptr : std::make_shared<ProcessGroupGuards>(options.guard)),
      mirror_(std::move(options.mirror)) {}

PosixProcesses::~PosixProcesses() {
    if (guards_) guards_->finish();
}

std::shared_ptr<ChildProcess> PosixProcesses::makeProcess() { return makePosixProcess(); }

std::shared_ptr<PosixChildProcess> PosixProcesses::makePosixProcess() {
    auto child = std::make_shared<PosixChildProcess>(mainQueue_, guards_, onStop_);
    // Entries of children already destroyed go here, so the list does not grow with each launch.
    std::erase_if(children_, [](const auto& made) { return made.expired(); });
    children_.push_back(child);
    return child;
}

void PosixProcesses::stopEveryChildNow() {
    // Without the event loop, and maybe without the display: nothing else runs meanwhile.
    *onStop_ = nullptr;
    std::vector<std::shared_ptr<PosixChildProcess>> running;
    for (const auto& made : children_) {
        if (auto child = made.lock(); child && child->isRunning()) running.push_back(child);
    }
    // All are asked before any is waited for, so their grace periods run side by side.
    for (const auto& child : running) child->terminate();
    const gint64 began = g_get_monotonic_time();
    for (const auto& child : running) {
        // Time is counted from the common start: with a grace period of 2.0 s and 1.5 s spent on
        // earlier children, this one gets 0.5 s more.
        double waited = static_cast<double>(g_get_monotonic_time() - began) / G_USEC_PER_SEC;
        if (child->waitUntilExit(child->stopGracePeriod() - waited)) continue;
        child->kill();
        child->waitUntilExit(1.0);
    }
    awaitGuards();
}

void PosixProcesses::awaitGuards() {
    if (guards_) guards_->finish();
}

std::shared_ptr<OutputPipe> PosixProcesses::makePipe() {
    if (!mirror_ && copyWanted_ && copyWanted_())
        mirror_ = std::make_shared<OutputMirror>(STDERR_FILENO, kServerOutputPrefix);
    return std::make_shared<PipeOutput>(mirror_);
}

void PosixProcesses::copyOutputWhen(std::function<bool()> wanted) { copyWanted_ = std::move(wanted); }

// Writes through the pointer the children share, so those already made call the new handler too.
void PosixProcesses::setStopHandler(std::function<void()> onStop) { *onStop_ = std::move(onStop); }

}  // namespace wendlow
