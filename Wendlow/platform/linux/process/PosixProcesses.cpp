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
    return std::make_shared<PosixChildProcess>(mainQueue_, guards_);
}

std::shared_ptr<OutputPipe> PosixProcesses::makePipe() {
    if (!mirror_ && copyWanted_ && copyWanted_())
        mirror_ = std::make_shared<OutputMirror>(STDERR_FILENO, kServerOutputPrefix);
    return std::make_shared<PipeOutput>(mirror_);
}

void PosixProcesses::copyOutputWhen(std::function<bool()> wanted) { copyWanted_ = std::move(wanted); }

}  // namespace wendlow
