#pragma once

#include "platform/Platform.h"
#include "platform/linux/ExecutableBundle.h"
#include "platform/linux/GMainQueue.h"
#include "platform/linux/GtkApp.h"
#include "platform/linux/GtkToolkit.h"
#include "platform/linux/LocalFileSystem.h"
#include "platform/linux/PosixProcesses.h"
#include "platform/linux/ProcessEnvironment.h"
#include "platform/linux/SoupHttp.h"

namespace wendlow {

// The real platform, one of each object. Making it initialises GTK with the command line
// (GTK's own options are taken out of argc/argv); without a display, GTK ends the process.
class LinuxPlatform {
public:
    LinuxPlatform(int& argc, char**& argv, GtkWebViewOptions webViewOptions = {});
    LinuxPlatform(const LinuxPlatform&) = delete;
    LinuxPlatform& operator=(const LinuxPlatform&) = delete;

    Platform platform();

private:
    struct GtkInitialised {
        GtkInitialised(int& argc, char**& argv);
    };

    GtkInitialised gtk_;
    // Never destroyed: the program ends with exit() once its event loop has, and whatever the
    // pipes, processes and guards still post on the way out must always find the queue.
    GMainQueue& mainQueue_ = *new GMainQueue();
    ProcessEnvironment environment_;
    LocalFileSystem fileSystem_;
    ExecutableBundle bundle_;
    PosixProcesses processes_;
    SoupHttp http_;
    GtkApp application_;
    GtkToolkit toolkit_;
};

}  // namespace wendlow
