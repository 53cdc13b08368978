// The shell's entry, which the program calls once it has loaded the shell: one application
// object, one controller, one event loop. The application reads the command line as it runs.
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "app/WendlowApp.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/launcher/ShellModule.h"

int wendlow_shell_main(int argc, char** argv) {
    wendlow::LinuxPlatform linuxPlatform(argc, argv, WENDLOW_VERSION);
    wendlow::Platform platform = linuxPlatform.platform();
    wendlow::Application& app = platform.application;
    app.setActivationPolicyRegular();
    auto delegate = std::make_shared<wendlow::WendlowApp>(platform);
    app.setDelegate(delegate.get());
    app.run();
    // The application has terminated, or the command line was answered: what is left lives
    // as long as the process, which ends now, without taking the controller, the window, the
    // web view and the toolkit down piece by piece (milliseconds of every quit). Its status
    // is 1 after a failure of the run or of the platform (no display), 0 after a quit or an
    // answered command line. WebKit's processes are awaited by the program the process
    // becomes; the exit here, when there are none, still awaits the server's guards.
    const int status = std::max(linuxPlatform.exitStatus(), delegate->exitStatus());
    linuxPlatform.endOwnProcesses(status);
    std::exit(status);
}
