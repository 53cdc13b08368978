#pragma once

#include <webkit2/webkit2.h>

#include <map>
#include <optional>
#include <string>

#include "platform/GLibHandles.h"
#include "platform/WebView.h"

namespace wendlow {

// The notifications of one view's page, shown as the application's own: a GNotification
// sent through the default GApplication, so the desktop names the application and shows
// its icon (the notification service gets the application's id as its desktop entry).
//   - One origin may notify (allow): the web context gives it to every web process it starts
//     from then on, so Notification.permission is "granted" there from the first script and
//     requestPermission() resolves so at once. WebKit gives the permissions to a web process
//     only as it starts it, and the view's first one starts before the origin is known: there
//     the page's request (which needs a click in WebKit) is put to the UI delegate, and
//     granted to the asking origin when the delegate agrees. navigator.permissions.query()
//     tells "granted" for the allowed origin ("prompt", WebKit's own answer, for every other).
//     The handler of permission requests must be connected before any other of the view's
//     (GtkPageWindows denies all): it answers those for notifications, and passes on the rest.
//   - Each notification WebKit would show is put to the UI delegate first; one it drops is
//     not shown (nor by WebKit's own service).
//   - Clicking one (its default action, app.show-page-notification with WebKit's id of it)
//     brings the view's window forward and runs the page's onclick. One the page closes,
//     or WebKit replaces (the same tag), is withdrawn from the desktop.
//   - withdrawAll takes every one off the desktop; none is shown after it.
class GtkPageNotifications {
public:
    GtkPageNotifications(WebKitWebView* view, WebKitWebContext* context, WebView& owner);
    ~GtkPageNotifications();
    GtkPageNotifications(const GtkPageNotifications&) = delete;
    GtkPageNotifications& operator=(const GtkPageNotifications&) = delete;

    void setDelegate(UIDelegate* delegate) { delegate_ = delegate; }
    void allow(const std::string& origin);
    void withdrawAll();

private:
    void show(WebKitNotification* notification);
    void withdraw(guint64 id);
    void clicked(guint64 id);
    bool isAllowed(WebKitSecurityOrigin* origin) const;

    static gboolean onShowNotification(WebKitWebView* view, WebKitNotification* notification,
                                       GtkPageNotifications* self);
    static void onNotificationClosed(WebKitNotification* notification, GtkPageNotifications* self);
    static void onInitializePermissions(WebKitWebContext* context, GtkPageNotifications* self);
    static gboolean onPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request,
                                        GtkPageNotifications* self);
    static gboolean onQueryPermissionState(WebKitWebView* view, WebKitPermissionStateQuery* query,
                                           GtkPageNotifications* self);
    static void onActivated(GSimpleAction* action, GVariant* parameter, gpointer self);

    WebKitWebView* view_;
    WebKitWebContext* context_;
    WebView& owner_;
    UIDelegate* delegate_ = nullptr;
    bool withdrawn_ = false;
    std::optional<std::string> allowedOrigin_;
    GObjectPtr<GSimpleAction> action_;                         // app.show-page-notification, while this lives
    std::map<guint64, GObjectPtr<WebKitNotification>> shown_;  // by WebKit's id
};

}  // namespace wendlow
