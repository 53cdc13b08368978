#include "app/WendlowApp.h"

#include "app/StartupNonce.h"

namespace wendlow {

WendlowApp::WendlowApp(Platform& platformLayer)
    : platform(platformLayer), startupNonce(makeStartupNonce()), noRedirects(std::make_shared<NoRedirects>()) {}

// The launch sequence, run once when the event loop has started. It never waits for the
// server: everything after the launch arrives through handlers.
//
// The server is started first, so that its interpreter starts while the web view, the
// menus and the window are built; the web view comes next, so that WebKit's own processes
// start as early as they can. Nothing of the server can reach the controller before this
// sequence has ended: its output and its end arrive through the main queue, which runs only
// after this call returns. Nothing is shown before the window with its overlay comes to the
// front. A failure found on the way (the server's start, a web engine that cannot be
// loaded) is held until then, and reported there as it would be had the server steps come
// last.
void WendlowApp::applicationDidFinishLaunching() {
    std::optional<std::string> startFailure = startServer();

    buildWebView();
    buildMainMenu();
    buildWindow();
    buildContentView();
    buildStartupOverlay();
    bringWindowToFront();

    if (!startFailure && !webView) startFailure = "无法载入网页组件：" + platform.toolkit.webViewError();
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
