// The shell's entry, which the program calls once it has loaded the shell: the command line
// first, then one application object, one controller, one event loop.
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/WendlowApp.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/launcher/ShellModule.h"

int wendlow_shell_main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const wendlow::CommandLineAnswer answer = wendlow::answerCommandLine(arguments, WENDLOW_VERSION);
    if (!answer.runApplication) {
        std::cout << answer.standardOutput << std::flush;
        std::cerr << answer.standardError << std::flush;
        return answer.exitStatus;
    }

    // GTK sees only the program name: every argument has been answered above.
    int gtkArgc = argc > 0 ? 1 : 0;
    wendlow::GtkWebViewOptions webViewOptions;
    webViewOptions.inspector = answer.inspector;
    wendlow::LinuxPlatform linuxPlatform(gtkArgc, argv, webViewOptions);
    wendlow::Platform platform = linuxPlatform.platform();
    wendlow::Application& app = platform.application;
    app.setActivationPolicyRegular();
    auto delegate = std::make_shared<wendlow::WendlowApp>(platform);
    app.setDelegate(delegate.get());
    app.run();
    // The application has terminated: what is left lives as long as the process, which ends
    // now, without taking the controller, the window, the web view and the toolkit down piece
    // by piece (milliseconds of every quit). The exit still awaits the server's group guards.
    std::exit(0);
}
