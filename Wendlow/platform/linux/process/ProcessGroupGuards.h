#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wendlow {

// The guards of the process groups of our children (the program is process/guard). A guard
// is started first, leading a new process group, and the child is then started in that
// group, so that the child never runs unguarded. The guard waits until the shell tells it
// the child has ended, closes its pipe, or dies; then it sends SIGTERM to the group, SIGKILL
// to what is left of it after the grace period, and exits. Leading the group, it keeps the
// group's id from being taken over meanwhile.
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

    // Starts a guard leading a new process group, whose id is the guard's process id; the
    // child to guard is to be started in it. Returns that id, or the description of the error.
    struct Started {
        int pid = 0;
        std::optional<std::string> error;
    };
    Started start(double graceSeconds);

    // The guarded child has ended (or never started): its guard stops what is left.
    void childEnded(int guardPid);

    // Whether the guard with this process id still runs.
    bool running(int guardPid) const;

    // The shell is going: every guard is told so (its pipe closes) and awaited, each at most
    // its grace period and one second more. A guard whose child has ended has usually gone
    // already; one whose group still has members stops them first.
    void finish();

    struct Guard;

private:
    std::string executable_;
    std::vector<std::shared_ptr<Guard>> guards_;
};

}  // namespace wendlow
