#include "platform/linux/desktop/DesktopFileManager.h"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <memory>
#include <utility>

#include "platform/linux/desktop/GtkApp.h"

// Xlib's macros (None, Status...) after every header of ours.
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace wendlow {
namespace {

constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

// One reveal on its way through the steps; owned by the callback of the step under way.
struct Attempt {
    std::vector<std::string> paths;
    FileManager::RevealCompletion completion;
    GObjectPtr<GDBusConnection> connection;
    GObjectPtr<GCancellable> cancellable;
    std::string startupId;
    std::string parentWindow;  // the portal's name of our window, "x11:<xid>" or ""
};

using AttemptPtr = std::unique_ptr<Attempt>;

void launchDefaultApplication(AttemptPtr attempt);
void openDirectoryThroughPortal(AttemptPtr attempt);

void finish(AttemptPtr attempt, bool shown) {
    if (g_cancellable_is_cancelled(attempt->cancellable.get())) return;
    attempt->completion(shown);
}

// The reply of a call, or nothing for its error; `cancelled` tells a cancellation apart.
GLibPtr<GVariant> finishCall(GObject* source, GAsyncResult* result, GUnixFDList** fds, bool& cancelled) {
    GError* error = nullptr;
    GVariant* reply =
        fds ? g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source), nullptr, result, &error)
            : g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    GLibPtr<GError> failure(error);
    cancelled = failure && g_error_matches(failure.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED);
    return adoptGLib(reply);
}

std::string uriOf(const std::string& path) {
    GLibPtr<char> uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    return uri ? uri.get() : std::string();
}

// The folder the last step opens: the one that holds the first path ("/" itself for "/").
std::string folderToOpen(const std::string& path) {
    GLibPtr<char> folder(g_path_get_dirname(path.c_str()));
    return folder.get();
}

void onShowItems(GObject* source, GAsyncResult* result, gpointer data) {
    AttemptPtr attempt(static_cast<Attempt*>(data));
    bool cancelled = false;
    GLibPtr<GVariant> reply = finishCall(source, result, nullptr, cancelled);
    if (cancelled) return;
    if (reply) return finish(std::move(attempt), true);
    openDirectoryThroughPortal(std::move(attempt));
}

void showItems(AttemptPtr attempt) {
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE_STRING_ARRAY);
    for (const std::string& path : attempt->paths) {
        std::string uri = uriOf(path);
        if (!uri.empty()) g_variant_builder_add(&uris, "s", uri.c_str());
    }
    Attempt* held = attempt.release();  // the reply's callback owns it now
    g_dbus_connection_call(held->connection.get(), kFileManagerName, kFileManagerPath, "org.freedesktop.FileManager1",
                           "ShowItems", g_variant_new("(ass)", &uris, held->startupId.c_str()), G_VARIANT_TYPE("()"),
                           G_DBUS_CALL_FLAGS_NONE, DesktopFileManager::kCallTimeoutMs, held->cancellable.get(),
                           onShowItems, held);
}

void onOpenDirectory(GObject* source, GAsyncResult* result, gpointer data) {
    AttemptPtr attempt(static_cast<Attempt*>(data));
    bool cancelled = false;
    GUnixFDList* none = nullptr;
    GLibPtr<GVariant> reply = finishCall(source, result, &none, cancelled);
    if (cancelled) return;
    // The portal has taken the request (its reply names the request object): it shows the
    // folder now, in the file manager it chooses.
    if (reply) return finish(std::move(attempt), true);
    launchDefaultApplication(std::move(attempt));
}

// The portal is handed the item itself, as a descriptor, not its name: it may live in
// another mount namespace. O_PATH: the descriptor names the item without reading it.
void openDirectoryThroughPortal(AttemptPtr attempt) {
    int fd = open(attempt->paths.front().c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return launchDefaultApplication(std::move(attempt));
    GObjectPtr<GUnixFDList> fds = adoptObject(g_unix_fd_list_new());
    const gint index = g_unix_fd_list_append(fds.get(), fd, nullptr);
    close(fd);  // the list holds a duplicate
    if (index < 0) return launchDefaultApplication(std::move(attempt));

    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    if (!attempt->startupId.empty())
        g_variant_builder_add(&options, "{sv}", "activation_token", g_variant_new_string(attempt->startupId.c_str()));
    Attempt* held = attempt.release();  // the reply's callback owns it now
    g_dbus_connection_call_with_unix_fd_list(
        held->connection.get(), kPortalName, kPortalPath, "org.freedesktop.portal.OpenURI", "OpenDirectory",
        g_variant_new("(sha{sv})", held->parentWindow.c_str(), index, &options), G_VARIANT_TYPE("(o)"),
        G_DBUS_CALL_FLAGS_NONE, DesktopFileManager::kCallTimeoutMs, fds.get(), held->cancellable.get(), onOpenDirectory,
        held);
}

void onLaunched(GObject*, GAsyncResult* result, gpointer data) {
    AttemptPtr attempt(static_cast<Attempt*>(data));
    GError* error = nullptr;
    const bool launched = g_app_info_launch_default_for_uri_finish(result, &error);
    GLibPtr<GError> failure(error);
    if (failure && g_error_matches(failure.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    finish(std::move(attempt), launched);
}

void launchDefaultApplication(AttemptPtr attempt) {
    std::string uri = uriOf(folderToOpen(attempt->paths.front()));
    if (uri.empty()) return finish(std::move(attempt), false);
    // GDK's launch context gives the application its startup notification and our screen.
    GObjectPtr<GdkAppLaunchContext> context;
    if (GdkDisplay* display = gdk_display_get_default())
        context = adoptObject(gdk_display_get_app_launch_context(display));
    Attempt* held = attempt.release();  // the launch's callback owns it now
    g_app_info_launch_default_for_uri_async(uri.c_str(), G_APP_LAUNCH_CONTEXT(context.get()), held->cancellable.get(),
                                            onLaunched, held);
}

// The portal's handle of our window, from the application's active window.
std::string parentWindowOf(GtkApp& application) {
#ifdef GDK_WINDOWING_X11
    GtkWindow* window = gtk_application_get_active_window(application.gtkApplication());
    GdkWindow* surface = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
    if (surface && GDK_IS_X11_WINDOW(surface)) {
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
    auto attempt = std::make_unique<Attempt>();
    attempt->paths = paths;
    attempt->completion = std::move(completion);
    attempt->cancellable = retainObject(cancellable_.get());
    if (paths.empty()) return finish(std::move(attempt), false);
    attempt->startupId = revealStartupId();
    attempt->parentWindow = parentWindowOf(application_);
    GApplication* gApplication = G_APPLICATION(application_.gtkApplication());
    GDBusConnection* connection =
        g_application_get_is_registered(gApplication) ? g_application_get_dbus_connection(gApplication) : nullptr;
    if (!connection) return launchDefaultApplication(std::move(attempt));
    attempt->connection = retainObject(connection);
    showItems(std::move(attempt));
}

void DesktopFileManager::cancelReveals() {
    g_cancellable_cancel(cancellable_.get());
    cancellable_ = adoptObject(g_cancellable_new());
}

}  // namespace wendlow
