#include "platform/linux/desktop/GtkApp.h"
#include "platform/linux/desktop/GtkToplevelPtr.h"

#include <glib-unix.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <csignal>
#include <cstdint>
#include <cstdlib>

#include "platform/linux/desktop/GtkApplicationType.h"
#include "platform/linux/desktop/GtkMainWindow.h"

namespace wendlow {

namespace {

// The product's name: the title of the application menu.
constexpr const char* kApplicationName = "TESKAR DUDIV";

void nameApplicationOnce() {
    static bool named = false;
    if (named) return;
    named = true;
    g_set_application_name(kApplicationName);
}

GtkApplication* makeApplicationFor(const char* applicationId, StartupSteps& steps, const std::string& version,
                                   CommandLineChoices& choices) {
    // Files and folders named on the command line, by a later launch or by the desktop's
    // Open come to the running instance as "open".
    GApplicationFlags flags = GApplicationFlags(
        (applicationId ? G_APPLICATION_DEFAULT_FLAGS : G_APPLICATION_NON_UNIQUE) | G_APPLICATION_HANDLES_OPEN);
    GtkApplication* application = makeApplication(applicationId, flags, steps);
    addCommandLine(G_APPLICATION(application), version, applicationId, choices);
    // No menus, icons or shortcut window come from resources, and looking for them would
    // load the theme while registering, before the server can be started.
    g_application_set_resource_base_path(G_APPLICATION(application), nullptr);
    return application;
}

}  // namespace

GtkApp::GtkApp(MainQueue& mainQueue, const char* applicationId, std::string version)
    : mainQueue_(mainQueue),
      version_(std::move(version)),
      startupSteps_{[this] {
                        willFinishLaunching();
                        if (beforeToolkit_) beforeToolkit_();
                    },
                    [this] { endWithoutToolkit(); },
                    [this] {
                        deliverCloseRequestsThroughGrabs();
                        if (startup_) startup_();
                    }},
      termination_([this] { endEventLoop(); }),
      application_(adoptObject(makeApplicationFor(applicationId, startupSteps_, version_, choices_))) {
    nameApplicationOnce();
    g_signal_connect(application_.get(), "activate", G_CALLBACK(onActivate), this);
    g_signal_connect(application_.get(), "open", G_CALLBACK(onOpen), this);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        signalSources_.push_back(g_unix_signal_add(signal, onTerminationSignal, this));
    }
}

GtkApp::~GtkApp() {
    if (mainWindow_) mainWindow_->removeMainMenu();
    for (guint source : signalSources_) g_source_remove(source);
    g_signal_handlers_disconnect_by_data(application_.get(), this);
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
    if (mainWindow_) mainWindow_->installMainMenu(*replacement);
    mainMenu_ = std::move(replacement);
}

// The main window comes forward, and with it the alert that runs over it.
void GtkApp::activateIgnoringOtherApps() {
    if (mainWindow_) mainWindow_->present();
    if (!runningAlerts_.empty()) gtk_window_present(GTK_WINDOW(runningAlerts_.back()));
}

void GtkApp::adoptPageWindow(GtkWindow* window) {
    if (mainWindow_) mainWindow_->lendQuitAccelerator(window);
}

void GtkApp::setCommandLine(int argc, char** argv) { arguments_.assign(argv, argv + argc); }

// A termination signal can come from now on, before the window: it waits for the launch.
void GtkApp::run() {
    if (termination_.ended()) return;
    termination_.holdUntilLaunch();
    exitStatus_ = g_application_run(G_APPLICATION(application_.get()), int(arguments_.size()),
                                    arguments_.empty() ? nullptr : arguments_.data());
}

void GtkApp::terminate() { termination_.terminate(); }

void GtkApp::replyToApplicationShouldTerminate(bool shouldTerminate) { termination_.reply(shouldTerminate); }

bool GtkApp::hasModalWindow() const { return !runningAlerts_.empty(); }

// The alert runs in a loop of its own until it is answered, and holds the call until then,
// but takes no grab: a quit still reaches the application while it is up (Ctrl+Q in the
// alert or in the window, the Quit item, the window's close button), and the end of the
// application closes it. Nothing else of the window can act meanwhile: the page is covered
// and has no focus, and the search is unavailable while an alert is up.
void GtkApp::runModalAlert(const Alert& alert) {
    if (termination_.ended()) return;
    GtkWindow* parent = mainWindow_ ? mainWindow_->gtkWindow() : nullptr;
    ToplevelPtr dialog = holdToplevel(gtk_message_dialog_new(
        parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s", alert.messageText.c_str()));
    if (!alert.informativeText.empty()) {
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog.get()), "%s", alert.informativeText.c_str());
    }
    GtkAccelGroup* quitKey = gtk_accel_group_new();
    gtk_accel_group_connect(quitKey, GDK_KEY_q, GDK_CONTROL_MASK, GtkAccelFlags(0),
                            g_cclosure_new_swap(G_CALLBACK(onAlertQuitKey), this, nullptr));
    gtk_window_add_accel_group(GTK_WINDOW(dialog.get()), quitKey);
    g_object_unref(quitKey);

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    gulong answered = g_signal_connect_swapped(dialog.get(), "response", G_CALLBACK(g_main_loop_quit), loop);
    gulong destroyed = g_signal_connect_swapped(dialog.get(), "destroy", G_CALLBACK(g_main_loop_quit), loop);
    runningAlerts_.push_back(GTK_DIALOG(dialog.get()));
    gtk_window_present(GTK_WINDOW(dialog.get()));
    g_main_loop_run(loop);
    runningAlerts_.pop_back();
    // Closed with Escape or its close button, the dialog is destroyed, its handlers with it.
    for (gulong handler : {answered, destroyed})
        if (g_signal_handler_is_connected(dialog.get(), handler)) g_signal_handler_disconnect(dialog.get(), handler);
    g_main_loop_unref(loop);
}

gboolean GtkApp::onAlertQuitKey(gpointer self) {
    static_cast<GtkApp*>(self)->terminate();
    return TRUE;
}

// Asked once, on the application's bus connection; without one (no bus, or no
// application id) there is nobody to ask.
void GtkApp::inhibitSessionEnd(const std::string& reason) {
    if (sessionEndInhibition_ || termination_.ended()) return;
    GApplication* application = G_APPLICATION(application_.get());
    if (!g_application_get_is_registered(application)) return;
    GDBusConnection* connection = g_application_get_dbus_connection(application);
    if (!connection) return;
    const char* id = g_application_get_application_id(application);
    sessionEndInhibition_ = std::make_unique<SessionEndInhibition>(connection, id ? id : "");
    std::uint32_t xid = 0;
#ifdef GDK_WINDOWING_X11
    GtkWidget* window = mainWindow_ ? GTK_WIDGET(mainWindow_->gtkWindow()) : nullptr;
    GdkWindow* surface = window ? gtk_widget_get_window(window) : nullptr;
    if (surface && GDK_IS_X11_WINDOW(surface)) xid = std::uint32_t(gdk_x11_window_get_xid(surface));
#endif
    sessionEndInhibition_->request(reason, xid);
}

void GtkApp::attachMainWindow(GtkMainWindow& window) {
    if (mainWindow_) return;  // one main window carries the menu bar
    mainWindow_ = &window;
    if (mainMenu_) window.installMainMenu(*mainMenu_);
    giveWindowToApplication();
}

void GtkApp::detachMainWindow(GtkMainWindow& window) {
    if (mainWindow_ == &window) mainWindow_ = nullptr;
}

void GtkApp::windowDidClose(GtkMainWindow& window) {
    if (&window != mainWindow_) return;
    mainQueue_.post([this] {
        if (delegate_ && delegate_->applicationShouldTerminateAfterLastWindowClosed()) terminate();
    });
}

// The window belongs to the running instance: the desktop shell finds the application
// from it (its bus name and object path are set on the window).
void GtkApp::giveWindowToApplication() {
    if (!mainWindow_ || !launchPosted_ || termination_.ended()) return;
    GtkWindow* window = mainWindow_->gtkWindow();
    if (window && !gtk_window_get_application(window)) gtk_window_set_application(window, application_.get());
}

// The first activation launches; every later one comes from another launch of the
// application and brings this one forward.
void GtkApp::activate() {
    if (termination_.ended()) return;
    if (launchPosted_) {
        activateIgnoringOtherApps();
        return;
    }
    launchPosted_ = true;
    held_ = true;
    g_application_hold(G_APPLICATION(application_.get()));  // until the termination ends
    mainQueue_.post([this] {
        if (launched_ || termination_.ended()) return;
        launched_ = true;
        termination_.runLaunch([this] {
            if (delegate_) delegate_->applicationDidFinishLaunching();
        });
    });
}

// Will-terminate has run: nothing may keep the process alive, not even an alert. The loop
// ends at once: left to end by itself, GApplication would first dispatch whatever is
// pending, a redraw of the window that is about to go among it (milliseconds of a quit).
void GtkApp::endEventLoop() {
    for (GtkDialog* alert : runningAlerts_) gtk_dialog_response(alert, GTK_RESPONSE_NONE);
    if (sessionEndInhibition_) sessionEndInhibition_->lift();
    if (GtkWindow* window = mainWindow_ ? mainWindow_->gtkWindow() : nullptr) {
        if (gtk_window_get_application(window) == application_.get()) gtk_window_set_application(window, nullptr);
    }
    if (held_) {
        held_ = false;
        g_application_release(G_APPLICATION(application_.get()));
    }
    g_application_quit(G_APPLICATION(application_.get()));
}

// GTK drops a window manager's close request for a window outside the grab of a popup (a
// <select>'s, a context menu) or a modal dialog, and the close button then does nothing. The
// main window's close request is delivered here as GTK delivers it without a grab: its
// delete-event, then its end unless a handler kept it. Every other event goes to GTK as before.
void GtkApp::deliverCloseRequestsThroughGrabs() {
    gdk_event_handler_set(
        [](GdkEvent* event, gpointer data) {
            auto* self = static_cast<GtkApp*>(data);
            GtkWindow* main = self->mainWindow_ ? self->mainWindow_->gtkWindow() : nullptr;
            if (event->type == GDK_DELETE && main && event->any.window == gtk_widget_get_window(GTK_WIDGET(main)) &&
                gtk_grab_get_current()) {
                GtkWidget* widget = GTK_WIDGET(main);
                g_object_ref(widget);
                gboolean kept = FALSE;
                g_signal_emit_by_name(widget, "delete-event", event, &kept);
                if (!kept) gtk_widget_destroy(widget);
                g_object_unref(widget);
                return;
            }
            gtk_main_do_event(event);
        },
        this, nullptr);
}

void GtkApp::onActivate(GApplication*, gpointer self) { static_cast<GtkApp*>(self)->activate(); }

// An opening is an activation that names files: the first launches, a later one brings the
// window forward; the files follow the launch through the main queue, after it.
void GtkApp::onOpen(GApplication*, GFile** files, gint count, gchar*, gpointer data) {
    auto* self = static_cast<GtkApp*>(data);
    std::vector<OpenedItem> items;
    for (gint index = 0; index < count; ++index) {
        OpenedItem item;
        g_autofree char* uri = g_file_get_uri(files[index]);
        item.uri = uri ? uri : "";
        if (g_file_is_native(files[index])) {
            g_autofree char* path = g_file_get_path(files[index]);
            if (path) item.path = std::string(path);
        }
        items.push_back(std::move(item));
    }
    self->activate();
    self->mainQueue_.post([self, items = std::move(items)] {
        if (self->launched_ && self->delegate_ && !self->termination_.ended())
            self->delegate_->applicationOpenItems(items);
    });
}

void GtkApp::willFinishLaunching() {
    if (delegate_ && !termination_.ended()) delegate_->applicationWillFinishLaunching();
}

// No display: the application terminates as it always does, through the termination
// protocol, which stops a server that willFinishLaunching started and waits for it, with no
// window to show anything in. The loop that waits is this start-up's own; the process then
// ends as GTK would have ended it, with status 1.
void GtkApp::endWithoutToolkit() {
    const char* display = g_getenv("DISPLAY");
    g_printerr("wendlow: cannot open display: %s\n", display ? display : "");
    termination_.terminateWithoutLaunch();
    while (!termination_.ended()) g_main_context_iteration(nullptr, TRUE);
    std::exit(1);
}

gboolean GtkApp::onTerminationSignal(gpointer self) {
    static_cast<GtkApp*>(self)->terminate();
    return G_SOURCE_CONTINUE;
}

}  // namespace wendlow
