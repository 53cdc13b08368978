#include "app/WendlowApp.h"

#include "app/StartupNonce.h"

namespace wendlow {

WendlowApp::WendlowApp(Platform& platformLayer)
    : platform(platformLayer), startupNonce(makeStartupNonce()), noRedirects(std::make_shared<NoRedirects>()) {}

// The launch sequence, run once when the event loop has started. It never waits for the
// server: everything after the launch arrives through handlers.
void WendlowApp::applicationDidFinishLaunching() {
    buildMainMenu();
    buildWindow();
    buildWebView();
    buildContentView();
    buildStartupOverlay();
    bringWindowToFront();

    std::optional<std::string> source = locateServerSource();
    if (!source) return;
    prepareServer(*source);
    if (!launchServer()) return;
    scheduleStartupTimers();
}

}  // namespace wendlow
