#include "app/WendlowApp.h"

#include "app/StartupNonce.h"

namespace wendlow {

WendlowApp::WendlowApp(Platform& platformLayer)
    : platform(platformLayer), startupNonce(makeStartupNonce()), noRedirects(std::make_shared<NoRedirects>()) {}

// The server is started as soon as this run is known to be the session's instance, before
// the toolkit is initialised and its window built: its interpreter starts while all that is
// done. Its readiness session is made now too, so that the announcement finds it ready.
// Nothing of the server acts on the controller before the launch sequence has ended: what
// arrives earlier (its output, its end, a startup timer) waits for it (whenLaunched), and
// so does a failure of the start, until the window with its overlay is up.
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
// reported there as it would be had the server steps come last, and then what the server
// and the startup timers did meanwhile, in the order it came. The startup timers count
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
    if (startFailure) fail(startFailure->message, startFailure->cause);
    endLaunchSequence();
}

void WendlowApp::whenLaunched(std::function<void()> arrival) {
    if (launchSequenceEnded) return arrival();
    arrivedBeforeLaunch.push_back(std::move(arrival));
}

// What arrives while the held arrivals are handled (inside an alert's loop) waits behind them.
void WendlowApp::endLaunchSequence() {
    while (!arrivedBeforeLaunch.empty()) {
        std::function<void()> arrival = std::move(arrivedBeforeLaunch.front());
        arrivedBeforeLaunch.pop_front();
        arrival();
    }
    launchSequenceEnded = true;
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
