#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Menus.h"

namespace wendlow {

enum class TerminateReply { Cancel = 0, Now = 1, Later = 2 };

// A file or folder the application is asked to open (named on its command line, by a later
// launch, or by the desktop's Open): its local path where it has one, and its URI.
struct OpenedItem {
    std::optional<std::string> path;
    std::string uri;
};

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    // Once this run is known to be the session's instance, before the toolkit is initialised
    // and before any window can exist; a launch that hands over to a running instance never
    // gets here. The event loop is not running yet.
    virtual void applicationWillFinishLaunching() {}
    // Once the event loop runs, the toolkit initialised.
    virtual void applicationDidFinishLaunching() = 0;
    virtual bool applicationShouldTerminateAfterLastWindowClosed() = 0;
    virtual TerminateReply applicationShouldTerminate() = 0;
    virtual void applicationWillTerminate() = 0;
    // Asked to open these, in their order: after didFinishLaunching, and once the window has
    // been brought forward.
    virtual void applicationOpenItems(const std::vector<OpenedItem>& items) { (void)items; }
};

struct Alert {
    std::string messageText;
    std::string informativeText;
};

// The application object: event loop, main menu, modal alerts and the termination protocol.
//   terminate(): asks the delegate; Now -> will-terminate, then the loop ends;
//                Later -> the application keeps running until
//   replyToApplicationShouldTerminate(true): will-terminate, then the loop ends.
// Termination requests of the system (SIGTERM, SIGINT, SIGHUP) arrive as terminate().
// One instance runs per session: launching the application again brings the running one's
// window forward instead (the second launch ends without starting anything).
class Application {
public:
    virtual ~Application() = default;
    virtual void setDelegate(ApplicationDelegate* delegate) = 0;
    virtual void setActivationPolicyRegular() = 0;
    virtual void setMainMenu(const MainMenu& menu) = 0;
    virtual void activateIgnoringOtherApps() = 0;
    // Runs the event loop: willFinishLaunching first, then didFinishLaunching once the loop
    // runs. Returns when it ends. When the toolkit cannot be initialised (no display), the
    // application terminates after willFinishLaunching, through the termination protocol,
    // without a window, and the program ends with status 1.
    virtual void run() = 0;
    virtual void terminate() = 0;
    virtual void replyToApplicationShouldTerminate(bool shouldTerminate) = 0;
    // An application-modal window (an alert) is up.
    virtual bool hasModalWindow() const = 0;
    // Shows a warning alert with one OK button, application-modal, and returns once it is
    // dismissed. The main queue keeps running meanwhile.
    virtual void runModalAlert(const Alert& alert) = 0;
    // From now until the application ends, asks the desktop session not to log out or shut
    // down without the user's consent, giving `reason`. Once per run; later calls do nothing.
    virtual void inhibitSessionEnd(const std::string& reason) = 0;
};

}  // namespace wendlow
