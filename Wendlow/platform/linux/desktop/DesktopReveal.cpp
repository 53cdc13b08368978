#include "platform/linux/desktop/DesktopReveal.h"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <memory>
#include <utility>

#include "platform/GLibHandles.h"

namespace wendlow {
namespace {

constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

// One reveal on its way through the steps; owned by the callback of the step under way.
struct Attempt {
    DesktopRevealRequest request;
    FileManager::RevealCompletion completion;
    GObjectPtr<GDBusConnection> connection;
    GObjectPtr<GCancellable> cancellable;
};

using AttemptPtr = std::unique_ptr<Attempt>;

void launchDefaultApplication(AttemptPtr attempt);
void openDirectoryThroughPortal(AttemptPtr attempt);

bool isCancelled(const Attempt& attempt) { return g_cancellable_is_cancelled(attempt.cancellable.get()); }

void finish(AttemptPtr attempt, bool shown) {
    if (isCancelled(*attempt)) return;
    attempt->completion(shown);
}

// The reply of a call (one that sent descriptors: `withFds`), or nothing for its error;
// `cancelled` tells a cancellation apart.
GLibPtr<GVariant> finishCall(GObject* source, GAsyncResult* result, bool withFds, bool& cancelled) {
    GError* error = nullptr;
    GVariant* reply =
        withFds ? g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source), nullptr, result, &error)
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
    GLibPtr<GVariant> reply = finishCall(source, result, false, cancelled);
    if (cancelled || isCancelled(*attempt)) return;
    if (reply) return finish(std::move(attempt), true);
    openDirectoryThroughPortal(std::move(attempt));
}

void showItems(AttemptPtr attempt) {
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE_STRING_ARRAY);
    for (const std::string& path : attempt->request.paths) {
        std::string uri = uriOf(path);
        if (!uri.empty()) g_variant_builder_add(&uris, "s", uri.c_str());
    }
    Attempt* held = attempt.release();  // the reply's callback owns it now
    g_dbus_connection_call(held->connection.get(), kFileManagerName, kFileManagerPath, "org.freedesktop.FileManager1",
                           "ShowItems", g_variant_new("(ass)", &uris, held->request.startupId.c_str()),
                           G_VARIANT_TYPE("()"), G_DBUS_CALL_FLAGS_NONE, held->request.callTimeoutMs,
                           held->cancellable.get(), onShowItems, held);
}

void onOpenDirectory(GObject* source, GAsyncResult* result, gpointer data) {
    AttemptPtr attempt(static_cast<Attempt*>(data));
    bool cancelled = false;
    GLibPtr<GVariant> reply = finishCall(source, result, true, cancelled);
    if (cancelled || isCancelled(*attempt)) return;
    // The portal has taken the request (its reply names the request object): it shows the
    // folder now, in the file manager it chooses.
    if (reply) return finish(std::move(attempt), true);
    launchDefaultApplication(std::move(attempt));
}

// The portal is handed the item itself, as a descriptor, not its name: it may live in
// another mount namespace. O_PATH: the descriptor names the item without reading it.
void openDirectoryThroughPortal(AttemptPtr attempt) {
    int fd = open(attempt->request.paths.front().c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return launchDefaultApplication(std::move(attempt));
    GObjectPtr<GUnixFDList> fds = adoptObject(g_unix_fd_list_new());
    const gint index = g_unix_fd_list_append(fds.get(), fd, nullptr);
    close(fd);  // the list holds a duplicate
    if (index < 0) return launchDefaultApplication(std::move(attempt));

    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    if (!attempt->request.startupId.empty())
        g_variant_builder_add(&options, "{sv}", "activation_token",
                              g_variant_new_string(attempt->request.startupId.c_str()));
    Attempt* held = attempt.release();  // the reply's callback owns it now
    g_dbus_connection_call_with_unix_fd_list(
        held->connection.get(), kPortalName, kPortalPath, "org.freedesktop.portal.OpenURI", "OpenDirectory",
        g_variant_new("(sha{sv})", held->request.parentWindow.c_str(), index, &options), G_VARIANT_TYPE("(o)"),
        G_DBUS_CALL_FLAGS_NONE, held->request.callTimeoutMs, fds.get(), held->cancellable.get(), onOpenDirectory, held);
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
    if (isCancelled(*attempt)) return;  // GIO would launch it all the same
    std::string uri = uriOf(folderToOpen(attempt->request.paths.front()));
    if (uri.empty()) return finish(std::move(attempt), false);
    // GDK's launch context gives the application its startup notification and our screen.
    GObjectPtr<GdkAppLaunchContext> context;
    if (GdkDisplay* display = gdk_display_get_default())
        context = adoptObject(gdk_display_get_app_launch_context(display));
    Attempt* held = attempt.release();  // the launch's callback owns it now
    g_app_info_launch_default_for_uri_async(uri.c_str(), G_APP_LAUNCH_CONTEXT(context.get()), held->cancellable.get(),
                                            onLaunched, held);
}

}  // namespace

void revealOnDesktop(GDBusConnection* connection, DesktopRevealRequest request, GCancellable* cancellable,
                     FileManager::RevealCompletion completion) {
    auto attempt = std::make_unique<Attempt>();
    attempt->request = std::move(request);
    attempt->completion = std::move(completion);
    attempt->cancellable = cancellable ? retainObject(cancellable) : adoptObject(g_cancellable_new());
    if (attempt->request.paths.empty()) return finish(std::move(attempt), false);
    if (!connection) return launchDefaultApplication(std::move(attempt));
    attempt->connection = retainObject(connection);
    showItems(std::move(attempt));
}

}  // namespace wendlow
