#pragma once

#include "platform/Platform.h"
#include "platform/linux/ExecutableBundle.h"
#include "platform/linux/GMainQueue.h"
#include "platform/linux/KeyFileSettings.h"
#include "platform/linux/LocalFileSystem.h"
#include "platform/linux/StandardErrorDiagnostics.h"
#include "platform/linux/desktop/DesktopFileManager.h"
#include "platform/linux/desktop/GtkApp.h"
#include "platform/linux/desktop/GtkToolkit.h"
#include "platform/linux/http/SoupHttp.h"
#include "platform/linux/process/PosixProcesses.h"
#include "platform/linux/process/ProcessEnvironment.h"
#include "platform/linux/webengine/WebKitProcesses.h"

namespace wendlow {

// The real platform, one of each object. The application reads the command line when it
// runs (GtkCommandLine.h); GTK is initialised when it starts up, after the command line and
// the registration: without a display, GTK then ends the process.
class LinuxPlatform {
public:
    LinuxPlatform(int argc, char** argv, const char* version);
    LinuxPlatform(const LinuxPlatform&) = delete;
    LinuxPlatform& operator=(const LinuxPlatform&) = delete;

    Platform platform();
    // The application has run: the processes of the shell's own (WebKit's) end, and the
    // process becomes the program that awaits them and exits with `status` (ExitProgram.h).
    // Returns only when there is nothing to await, or once they are awaited here because that
    // program cannot be run: the caller then exits with `status`.
    void endOwnProcesses(int status);
    // The status the program ends with, once the application has run.
    int exitStatus() const { return application_.exitStatus(); }

private:
    void startUp();
    void stopOnDisplayLoss();
    void endWebEngine();

    // Holds nothing itself: what is posted lives in the main context until it has run.
    GMainQueue mainQueue_;
    ProcessEnvironment environment_;
    LocalFileSystem fileSystem_;
    ExecutableBundle bundle_;
    PosixProcesses processes_;
    SoupHttp http_;
    GtkApp application_;
    GtkToolkit toolkit_;
    StandardErrorDiagnostics diagnostics_;
    KeyFileSettings preferences_{KeyFileSettings::preferencesPath()};
    KeyFileSettings state_{KeyFileSettings::statePath()};
    DesktopFileManager fileManager_{application_};
    WebKitProcesses webKitProcesses_;
};

}  // namespace wendlow
