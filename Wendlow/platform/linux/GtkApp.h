#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <vector>

#include "GtkMenus.h"
#include "platform/Application.h"
#include "platform/MainQueue.h"
#include "platform/TerminationProtocol.h"

namespace wendlow {

class GtkMainWindow;

// The application object on top of gtk_main. GTK must be initialised (gtk_init) before
// one is made; LinuxPlatform does that.
//   - run(): didFinishLaunching is posted to the main queue, then gtk_main runs.
//   - terminate() and SIGTERM, SIGINT, SIGHUP all go through the termination protocol;
//     its end calls will-terminate, dismisses a running alert and quits gtk_main.
//   - The main menu lives in the main window (GtkMainWindow packs it at its top).
//   - runModalAlert runs a warning GtkMessageDialog in a nested loop of the default main
//     context, so the main queue and its timers keep running meanwhile.
class GtkApp final : public Application {
public:
    explicit GtkApp(MainQueue& mainQueue);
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

    // For GtkMainWindow: the window that carries the menu bar and parents the alerts.
    void attachMainWindow(GtkMainWindow& window);
    void detachMainWindow(GtkMainWindow& window);
    // A window was destroyed; when it was the main one, the application terminates if the
    // delegate wants it so.
    void windowDidClose(GtkMainWindow& window);

    bool hasEnded() const { return termination_.ended(); }
    // The bar made by the last setMainMenu, or nothing.
    const GtkMainMenu* mainMenu() const { return mainMenu_.get(); }

private:
    void endEventLoop();
    static gboolean onTerminationSignal(gpointer self);

    MainQueue& mainQueue_;
    ApplicationDelegate* delegate_ = nullptr;
    TerminationProtocol termination_;
    std::unique_ptr<GtkMainMenu> mainMenu_;
    GtkMainWindow* mainWindow_ = nullptr;
    std::vector<GtkDialog*> runningAlerts_;  // innermost last
    std::vector<guint> signalSources_;
    bool launched_ = false;
};

}  // namespace wendlow
