#include "app/WendlowApp.h"

#include "app/StartupNonce.h"

namespace wendlow {

WendlowApp::WendlowApp(Platform& platformLayer)
    : platform(platformLayer), startupNonce(makeStartupNonce()), noRedirects(std::make_shared<NoRedirects>()) {}

// The server is started as soon as this run is known to be the session's instance, before
// the toolkit is initialised and its window built: its interpreter starts while all that is
// done. Its readiness session is made now too, so that the announcement finds it ready.
// Nothing of the server can reach the controller before the launch sequence has ended: its
// output and its end arrive through the main queue, which runs only after that. A failure
// of the start is held until the window with its overlay is up.
void WendlowApp::applicationWillFinishLaunching() {
    if (serverStart) return;
    serverStart = startServer();
    if (!*serverStart) session();
}

// The launch sequence, run once when the event loop has started. It never waits for the
// server: everything after the launch arrives through handlers.
//
// The web view comes first, so that WebKit's own processes start as early as they can.
// Nothing is shown before the window with its overlay comes to the front. A failure found on
// the way (the server's start, a web engine that cannot be loaded) is held until then, and
// reported there as it would be had the server steps come last. The startup timers count
// from the launch, not from the end of the building: the server's warning and deadline are
// the same however long the window takes.
void WendlowApp::applicationDidFinishLaunching() {
    applicationWillFinishLaunching();  // the server's start, unless it has been tried already
    std::optional<Failure> startFailure = *serverStart;

    buildWebView();
    buildMainMenu();
    buildWindow();
    buildContentView();
    buildStartupOverlay();
    bringWindowToFront();

    if (!startFailure && !webView) {
        std::string error = platform.toolkit.webViewError();
        startFailure = Failure{"无法载入网页组件：" + error, "the web engine could not be loaded: " + error};
    }
    if (startFailure) return fail(startFailure->message, startFailure->cause);
    // A startup timer that came due while the window was being made takes effect now.
    if (startupDeadlinePassed) return startupDeadlineDue(*startupDeadlinePassed);
    if (startupWarningPassed) startupWarningDue();
}

// Locates the source, prepares the process with both handlers, and launches it. The
// message of the failure, if any: then no timer may be scheduled.
std::optional<Failure> WendlowApp::startServer() {
    std::string missingCause;
    std::optional<std::string> source = locateServerSource(missingCause);
    if (!source) return Failure{"找不到Tallowby开发源码。", missingCause};
    prepareServer(*source);
    if (std::optional<Failure> refused = launchServer(*source)) return refused;
    scheduleStartupTimers();
    return std::nullopt;
}

}  // namespace wendlow
