/*
 * Collects what a reveal needs from the running GTK application and passes it to revealOnDesktop,
 * which works asynchronously. Each reveal keeps its own reference to the cancellable current when
 * it began, so cancelling reaches it even after this object has dropped its handle or gone.
 */
#include "platform/linux/desktop/DesktopFileManager.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <utility>

#include "platform/linux/desktop/DesktopReveal.h"
#include "platform/linux/desktop/GtkApp.h"

// Xlib's macros (None, Status...) after every header of ours.
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace wendlow {
namespace {

// The portal's handle of our window, from the application's active window.
std::string parentWindowOf(GtkApp& application) {
#ifdef GDK_WINDOWING_X11
    GtkWindow* window = gtk_application_get_active_window(application.gtkApplication());
    // The GdkWindow is null until the widget is realized; the handle is then empty, as it is
    // without an active window.
    GdkWindow* surface = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
    if (surface && GDK_IS_X11_WINDOW(surface)) {
        // The XID is hexadecimal without a prefix: 0x3a00007 gives "x11:3a00007".
        GLibPtr<char> handle(g_strdup_printf("x11:%lx", static_cast<unsigned long>(gdk_x11_window_get_xid(surface))));
        return handle.get();
    }
#else
    (void)application;
#endif
    return {};
}

}  // namespace

std::string revealStartupId() {
#ifdef GDK_WINDOWING_X11
    static unsigned sequence = 0;
    GdkDisplay* display = gdk_display_get_default();
    if (display && GDK_IS_X11_DISPLAY(display)) {
        const char* program = g_get_prgname();
        // The counter keeps two ids distinct even when no input came between them and the time is
        // the same.
        GLibPtr<char> id(g_strdup_printf("%s-%d-%s-%u_TIME%u", program ? program : "wendlow", int(getpid()),
                                         g_get_host_name(), ++sequence, gdk_x11_display_get_user_time(display)));
        return id.get();
    }
#endif
    return {};
}

DesktopFileManager::DesktopFileManager(GtkApp& application)
    : application_(application), cancellable_(adoptObject(g_cancellable_new())) {}

DesktopFileManager::~DesktopFileManager() { g_cancellable_cancel(cancellable_.get()); }

void DesktopFileManager::reveal(const std::vector<std::string>& paths, RevealCompletion completion) {
    DesktopRevealRequest request{paths, revealStartupId(), parentWindowOf(application_), kCallTimeoutMs};
    GApplication* gApplication = G_APPLICATION(application_.gtkApplication());
    // GApplication has a bus connection to ask for only once it is registered.
    GDBusConnection* connection =
        g_application_get_is_registered(gApplication) ? g_application_get_dbus_connection(gApplication) : nullptr;
    revealOnDesktop(connection, std::move(request), cancellable_.get(), std::move(completion));
}

void DesktopFileManager::cancelReveals() {
    g_cancellable_cancel(cancellable_.get());
    // A cancelled cancellable stays cancelled, so later reveals need a new one.
    cancellable_ = adoptObject(g_cancellable_new());
}

}  // namespace wendlow
