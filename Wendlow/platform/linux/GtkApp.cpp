/*
 * Runs the application on GTK's main loop and ties the main window, menu, alerts and delegate
 * together. Quit requests from the menu, from signals and from closing the main window meet in
 * `terminate`, and the termination protocol decides when `endEventLoop` runs. Launching and the
 * reaction to a closed window are posted to the main queue, so they run from the loop and not
 * inside the caller. The main window is a borrowed pointer, set and cleared by attach and detach.
 */
#include "GtkApp.h"

#include <glib-unix.h>

#include <csignal>

#include "GtkMainWindow.h"
#include "GtkObjectPtr.h"

namespace wendlow {

namespace {

// The product's name: the title of the application menu.
constexpr const char* kApplicationName = "TESKAR DUDIV";

void nameApplicationOnce() {
    static bool named = false;
    // GLib allows the application name to be set only once per process, yet several GtkApp objects
    // may be made in one.
    if (named) return;
    named = true;
    g_set_application_name(kApplicationName);
}

}  // namespace

GtkApp::GtkApp(MainQueue& mainQueue)
    : mainQueue_(mainQueue), termination_([this] { endEventLoop(); }) {
    nameApplicationOnce();
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        // GLib calls the handler from the main loop and not in signal context, so it may run
        // ordinary code such as the delegate's.
        signalSources_.push_back(g_unix_signal_add(signal, onTerminationSignal, this));
    }
}

GtkApp::~GtkApp() {
    // The window may outlive this object, and the menu is destroyed with it, so the bar is taken
    // out of the window first. The signal sources hold a bare `this` and must go too.
    if (mainWindow_) mainWindow_->removeMainMenu();
    for (guint source : signalSources_) g_source_remove(source);
}

void GtkApp::setDelegate(ApplicationDelegate* delegate) {
    delegate_ = delegate;
    termination_.setDelegate(delegate);
}

// A GTK application with a window is a regular one already: it has a taskbar entry and
// takes the keyboard focus. Nothing to change.
void GtkApp::setActivationPolicyRegular() {}

void GtkApp::setMainMenu(const MainMenu& menu) {
    auto replacement = std::make_unique<GtkMainMenu>(menu, [this] { terminate(); });
    // The new bar goes in while the old one still exists; the assignment below then destroys the
    // old one. The window is thus never left referring to a destroyed menu.
    if (mainWindow_) mainWindow_->installMainMenu(*replacement);
    mainMenu_ = std::move(replacement);
}

void GtkApp::activateIgnoringOtherApps() {
    if (mainWindow_) mainWindow_->present();
}

void GtkApp::run() {
    if (termination_.ended()) return;
    mainQueue_.post([this] {
        // Termination may have ended between posting and running. `launched_` keeps the delegate
        // from being told twice if `run` is called again.
        if (launched_ || termination_.ended()) return;
        launched_ = true;
        if (delegate_) delegate_->applicationDidFinishLaunching();
    });
    gtk_main();
}

void GtkApp::terminate() {
    termination_.terminate();
}

void GtkApp::replyToApplicationShouldTerminate(bool shouldTerminate) {
    termination_.reply(shouldTerminate);
}

bool GtkApp::hasModalWindow() const {
    return !runningAlerts_.empty();
}

void GtkApp::runModalAlert(const Alert& alert) {
    // `endEventLoop` answers only the alerts already running, so one opened after the end would
    // have nothing to dismiss it.
    if (termination_.ended()) return;
    GtkWindow* parent = mainWindow_ ? mainWindow_->gtkWindow() : nullptr;
    // The text goes in as an argument to "%s", so a percent sign in a message isn't read as a
    // format.
    ToplevelPtr dialog = holdToplevel(gtk_message_dialog_new(
        parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_WARNING,
        GTK_BUTTONS_OK, "%s", alert.messageText.c_str()));
    if (!alert.informativeText.empty()) {
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog.get()), "%s",
                                                 alert.informativeText.c_str());
    }
    // Listed only while its nested loop runs. A further alert can open inside that loop and ends
    // before this one, so popping the last entry removes the right dialog.
    runningAlerts_.push_back(GTK_DIALOG(dialog.get()));
    gtk_dialog_run(GTK_DIALOG(dialog.get()));
    runningAlerts_.pop_back();
}

void GtkApp::attachMainWindow(GtkMainWindow& window) {
    if (mainWindow_) return;  // one main window carries the menu bar
    mainWindow_ = &window;
    // The menu and the window may come in either order: a menu set earlier is installed here, a
    // later one by `setMainMenu`.
    if (mainMenu_) window.installMainMenu(*mainMenu_);
}

void GtkApp::detachMainWindow(GtkMainWindow& window) {
    if (mainWindow_ == &window) mainWindow_ = nullptr;
}

void GtkApp::windowDidClose(GtkMainWindow& window) {
    if (&window != mainWindow_) return;
    // Posted so that the window's destruction finishes before the delegate is asked and
    // termination can begin.
    mainQueue_.post([this] {
        if (delegate_ && delegate_->applicationShouldTerminateAfterLastWindowClosed()) terminate();
    });
}

// Will-terminate has run: nothing may keep the process alive, not even an alert.
void GtkApp::endEventLoop() {
    // A response makes the nested gtk_dialog_run return; quitting gtk_main alone wouldn't end that
    // loop. The level is checked because termination may end before gtk_main has started.
    for (GtkDialog* alert : runningAlerts_) gtk_dialog_response(alert, GTK_RESPONSE_NONE);
    if (gtk_main_level() > 0) gtk_main_quit();
}

gboolean GtkApp::onTerminationSignal(gpointer self) {
    static_cast<GtkApp*>(self)->terminate();
    // Keeps the source installed, so a repeated signal is handled as well and the destructor finds
    // a source it can remove.
    return G_SOURCE_CONTINUE;
}

}  // namespace wendlow
