/*
 * Replaces the current process image with a small helper that waits for the remaining child
 * processes. The pidfds travel as inherited descriptors, their numbers given on the command line.
 */
#include "platform/linux/ExitProgram.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/linux/PrivateFiles.h"

namespace wendlow {

namespace {
constexpr const char* kExitProgramFileName = "wendlow-exit";
constexpr size_t kMostProcesses = 64;  // MAX_PROCESSES of wendlow-exit.c
}  // namespace

void becomeExitProgram(int status, const std::vector<int>& pidfds, int milliseconds) {
    if (pidfds.empty() || pidfds.size() > kMostProcesses) return;
    std::string program = findPrivateFile(kExitProgramFileName, {}, true);
    if (program.empty()) return;
    std::vector<std::string> arguments = {kExitProgramFileName, std::to_string(status), std::to_string(milliseconds)};
    // Status 0, 1000 milliseconds and pidfds 7 and 9 give the arguments "wendlow-exit", "0",
    // "1000", "7", "9". The list must be complete before the pointers are taken below, since
    // growing it could move the strings.
    for (int pidfd : pidfds) arguments.push_back(std::to_string(pidfd));
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // What the shell has written is out before its image goes.
    std::fflush(nullptr);
    // Clears close-on-exec, without which the exec would close the descriptors. Reaching the line
    // after execv means that it failed, so the flag is put back.
    for (int pidfd : pidfds) fcntl(pidfd, F_SETFD, 0);
    execv(program.c_str(), argv.data());
    for (int pidfd : pidfds) fcntl(pidfd, F_SETFD, FD_CLOEXEC);
}

}  // namespace wendlow
