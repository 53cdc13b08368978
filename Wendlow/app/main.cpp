// The entry point: one application object, one controller, one event loop.
#include <memory>

#include "app/WendlowApp.h"
#include "platform/linux/LinuxPlatform.h"

int main(int argc, char** argv) {
    wendlow::LinuxPlatform linuxPlatform(argc, argv);
    wendlow::Platform platform = linuxPlatform.platform();
    wendlow::Application& app = platform.application;
    app.setActivationPolicyRegular();
    auto delegate = std::make_shared<wendlow::WendlowApp>(platform);
    app.setDelegate(delegate.get());
    app.run();
    return 0;
}
