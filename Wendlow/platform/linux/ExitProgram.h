#pragma once

#include <vector>

namespace wendlow {

// How long the end of the run waits for the shell's own processes before it kills them.
constexpr int kOwnProcessesEndMilliseconds = 1000;

// The end of the shell's process while processes of its own (WebKit's) are still ending:
// it becomes wendlow-exit (execve), handing it `pidfds`, which waits for them (at most
// `milliseconds`, then kills what is left), reaps them and exits with `status`. The exec lets
// go of the shell's memory and connections while they end, rather than after. Everything
// else of the run must be over: nothing runs after it, no exit handler included. Returns
// only when there is nothing to await or the program cannot be run (more than 64 pidfds
// among the reasons), with the pidfds still open.
void becomeExitProgram(int status, const std::vector<int>& pidfds, int milliseconds);

}  // namespace wendlow
