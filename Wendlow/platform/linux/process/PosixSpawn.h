#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/process/UniqueFd.h"

namespace wendlow {

// One program started with clone and execve, as the platform's children are started.
struct SpawnRequest {
    std::string executable;
    std::vector<std::string> arguments;                   // after the program's name, which is the executable
    std::optional<std::vector<std::string>> environment;  // "NAME=value"; without it, ours
    std::optional<std::string> workingDirectory;
    int standardOutput = -1;  // a descriptor of ours, or -1 to inherit the stream
    int standardError = -1;
    // -1: the child stays in our process group; 0: it starts one of its own; above 0: it
    // joins that group (which must exist in our session).
    int processGroup = -1;
    // Sent to the child when the thread that starts it ends (0: none).
    int deathSignal = 0;
    // Descriptors of ours that the program inherits under the same numbers (every other one
    // is closed at execve).
    std::vector<int> inherited;
};

struct Spawned {
    int pid = 0;
    UniqueFd pidfd;
};

// Starts the program and returns once it runs (execve has succeeded), or returns the
// description of the error when the system refuses; a child that could not become the
// program has been reaped then. Every signal is reset to its default and unblocked in the
// child. Start it from the main thread when there is a death signal: it follows the
// thread that started the child.
std::optional<std::string> spawnProgram(const SpawnRequest& request, Spawned& spawned);

}  // namespace wendlow
