#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/process/PosixSpawn.h"

namespace wendlow {

// The guards of our children's process trees (the program is process/guard). A guard
// is started with the child's environment, working directory and standard streams, leading a
// new process group; it becomes a child subreaper and starts the child as its own child, so
// that every process the child starts, whatever group or session it moves to, stays below
// the guard, and the child never runs unguarded. The guard hands us a pidfd of the child,
// opened before anything could reap it. Once the child has ended, the guard sends SIGTERM to
// what is left of the tree and SIGKILL to what is left of it when the grace period is over
// (counted from the beginning of the stop: see stopBegun), or SIGKILL at once when the child
// itself had to be killed (graceOver); when the shell dies or lets go of it while the child
// runs, the same happens to the whole tree. It exits once nothing of the tree is left.
//
// Main thread only (the guards must be started from the main thread, whose end is the
// shell's end for their death signal).
class ProcessGroupGuards {
public:
    explicit ProcessGroupGuards(std::string guardExecutable);
    // finish(); the process's exit does the same for guards still alive then.
    ~ProcessGroupGuards();
    ProcessGroupGuards(const ProcessGroupGuards&) = delete;
    ProcessGroupGuards& operator=(const ProcessGroupGuards&) = delete;

    // The guard program that belongs to this shell: `wendlow-guard` among the program's
    // private files (beside the executable in a build tree, in the installed lib/wendlow).
    // Empty if none.
    static std::string installedGuard();

    // Starts a guard that starts `program` (whose process group and death signal are the
    // guard's business: it leads a group of its own, and the program is in it) and returns
    // once the program runs. `guardFailed`: the guard itself could not be started (the
    // program has not been started then); else `error` says why the program could not be.
    struct Launched {
        int guardPid = 0;
        Spawned program;
        std::optional<std::string> error;
        bool guardFailed = false;
    };
    Launched launch(const SpawnRequest& program, double graceSeconds);

    // Calls `onReport`, on the main thread, with the child's wait status once the guard has
    // reported it (the guard, its parent, reaps it), or with nothing once no report can come
    // (the guard has gone); at once if that is so already.
    void whenChildEndReported(int guardPid, std::function<void(std::optional<int>)> onReport);

    // The shell has sent SIGTERM to the guarded child (called just before): the grace period
    // of its whole tree runs from now.
    void stopBegun(int guardPid);
    // The grace period is over and the child is being killed (called just before the
    // SIGKILL): what it leaves is killed at once.
    void graceOver(int guardPid);

    // Whether the guard with this process id still runs.
    bool running(int guardPid) const;

    // The shell is going: every guard is told so (its socket closes) and awaited, each at most
    // its grace period and one second more. A guard whose child's tree has ended has gone
    // already; one whose tree still has members stops them first.
    void finish();

    struct Guard;

private:
    std::string executable_;
    std::vector<std::shared_ptr<Guard>> guards_;
};

}  // namespace wendlow
