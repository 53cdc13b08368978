#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Application.h"
#include "platform/GLibHandles.h"
#include "platform/MainQueue.h"
#include "platform/TerminationProtocol.h"
#include "platform/linux/desktop/GtkApplicationType.h"
#include "platform/linux/desktop/GtkCommandLine.h"
#include "platform/linux/desktop/GtkMainWindowHost.h"
#include "platform/linux/desktop/GtkMenus.h"
#include "platform/linux/desktop/SessionEndInhibition.h"

namespace wendlow {

class GtkMainWindow;

// The application object: a GtkApplication and the termination protocol on top of it.
// GTK is initialised when the application starts up (GtkApplication does that), or before.
//   - run(): g_application_run with the command line given by setCommandLine, which it
//     reads first (GtkCommandLine.h): --help, --version and refusals end the run there,
//     before anything registers or opens the display. With an application id the
//     application then registers that
//     name on the session bus. The first instance holds the application and posts
//     didFinishLaunching to the main queue, which runs once the loop runs. A later launch
//     finds the name taken: it asks the running instance to activate, which presents its
//     window, and run() returns without launching anything. Without a session bus, or
//     without an id, every instance runs on its own.
//   - Files and folders named on the command line (relative ones against the launching
//     folder), by a later launch or through D-Bus org.freedesktop.Application.Open arrive as
//     GApplication's "open": an activation, then the delegate's applicationOpenItems.
//   - terminate() and SIGTERM, SIGINT, SIGHUP all go through the termination protocol;
//     its end calls will-terminate, dismisses a running alert, lifts the session
//     inhibition and releases the application, so the loop ends. From run() until the
//     launch has run, a request waits for it (the loop may dispatch a signal that came
//     early before the launch): it reaches the delegate once its window is up.
//   - The main menu lives in the main window (GtkMainWindow packs it at its top); the
//     main window belongs to the application once it is registered.
//   - The main window's close button works whatever grab a popup or dialog holds.
//   - runModalAlert runs a warning GtkMessageDialog in a nested loop of the default main
//     context, so the main queue and its timers keep running meanwhile.
//   - inhibitSessionEnd asks the session manager (or the desktop portal) to hold logout
//     back, for the main window, through SessionEndInhibition: asynchronously, so that no
//     answer is waited for on the main thread.
class GtkApp final : public Application, public GtkMainWindowHost {
public:
    // `applicationId`: the name owned on the session bus and, once registered, the program's
    // name; nothing: no single instance. `version` is what --version answers.
    explicit GtkApp(MainQueue& mainQueue, const char* applicationId = nullptr, std::string version = {});
    ~GtkApp() override;
    GtkApp(const GtkApp&) = delete;
    GtkApp& operator=(const GtkApp&) = delete;

    void setDelegate(ApplicationDelegate* delegate) override;
    void setActivationPolicyRegular() override;
    void setMainMenu(const MainMenu& menu) override;
    void activateIgnoringOtherApps() override;
    void run() override;
    void terminate() override;
    void replyToApplicationShouldTerminate(bool shouldTerminate) override;
    bool hasModalWindow() const override;
    void runModalAlert(const Alert& alert) override;
    void inhibitSessionEnd(const std::string& reason) override;

    // For GtkMainWindow: the window that carries the menu bar and parents the alerts.
    // GtkMainWindowHost
    void attachMainWindow(GtkMainWindow& window) override;
    void detachMainWindow(GtkMainWindow& window) override;
    void windowDidClose(GtkMainWindow& window) override;

    // A window the page's view opened (a print dialog, a colour chooser): Ctrl+Q quits in
    // it as in the main window.
    void adoptPageWindow(GtkWindow* window);

    // The arguments run() reads (argv[0] is the program); without them it reads none.
    void setCommandLine(int argc, char** argv);
    // Runs once the application starts up, after the delegate's willFinishLaunching and
    // before GTK is initialised (the display is not open yet).
    void setBeforeToolkit(std::function<void()> step) { beforeToolkit_ = std::move(step); }
    // Runs once the application starts up, when GTK has opened the display, before the
    // first activation (and after the delegate's willFinishLaunching).
    void setStartup(std::function<void()> startup) { startup_ = std::move(startup); }
    const CommandLineChoices& commandLineChoices() const { return choices_; }
    // What run() returned: 0 after a quit, the answer's status for the command line.
    int exitStatus() const { return exitStatus_; }

    bool hasEnded() const { return termination_.ended(); }
    // The bar made by the last setMainMenu, or nothing.
    const GtkMainMenu* mainMenu() const { return mainMenu_.get(); }
    GtkApplication* gtkApplication() const { return application_.get(); }
    // This run has become the session's instance (not a launch that handed over to one).
    bool isLaunched() const { return launchPosted_; }
    // The session inhibition asked for by inhibitSessionEnd, if any.
    const SessionEndInhibition* sessionEndInhibition() const { return sessionEndInhibition_.get(); }

private:
    void activate();
    void endEventLoop();
    void giveWindowToApplication();
    static void onActivate(GApplication* application, gpointer self);
    static void onOpen(GApplication* application, GFile** files, gint count, gchar* hint, gpointer self);
    void willFinishLaunching();
    void deliverCloseRequestsThroughGrabs();
    [[noreturn]] void endWithoutToolkit();
    static gboolean onTerminationSignal(gpointer self);
    static gboolean onAlertQuitKey(gpointer self);

    MainQueue& mainQueue_;
    std::string version_;
    CommandLineChoices choices_;
    std::vector<char*> arguments_;
    std::function<void()> beforeToolkit_;
    std::function<void()> startup_;
    StartupSteps startupSteps_;
    int exitStatus_ = 0;
    ApplicationDelegate* delegate_ = nullptr;
    TerminationProtocol termination_;
    GObjectPtr<GtkApplication> application_;
    std::unique_ptr<GtkMainMenu> mainMenu_;
    GtkMainWindow* mainWindow_ = nullptr;
    std::vector<GtkDialog*> runningAlerts_;  // innermost last
    std::vector<guint> signalSources_;
    std::unique_ptr<SessionEndInhibition> sessionEndInhibition_;
    bool launchPosted_ = false;
    bool launched_ = false;
    bool held_ = false;
};

}  // namespace wendlow
