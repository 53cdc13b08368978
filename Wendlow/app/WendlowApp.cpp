#include "app/WendlowApp.h"

#include "app/StartupNonce.h"

namespace wendlow {

WendlowApp::WendlowApp(Platform& platformLayer)
    : platform(platformLayer), startupNonce(makeStartupNonce()), noRedirects(std::make_shared<NoRedirects>()) {}

// The launch sequence, run once when the event loop has started. It never waits for the
// server: everything after the launch arrives through handlers.
//
// The server is started first, so that its interpreter starts while the menus, the window
// and the web view are built. Nothing of it can reach the controller before this sequence
// has ended: its output and its end arrive through the main queue, which runs only after
// this call returns. A failure of the start is held until the window with its overlay is
// on screen, and reported there as it would be had the server steps come last.
void WendlowApp::applicationDidFinishLaunching() {
    std::optional<std::string> startFailure = startServer();

    buildMainMenu();
    buildWindow();
    buildWebView();
    buildContentView();
    buildStartupOverlay();
    bringWindowToFront();

    if (startFailure) return fail(*startFailure);
    scheduleStartupTimers();
}

// Locates the source, prepares the process with both handlers, and launches it. The
// message of the failure, if any: then no timer may be scheduled.
std::optional<std::string> WendlowApp::startServer() {
    std::optional<std::string> source = locateServerSource();
    if (!source) return std::string("找不到Tallowby开发源码。");
    prepareServer(*source);
    return launchServer();
}

}  // namespace wendlow
