/*
 * Carries a page's web notifications to the desktop through the default GApplication, and answers
 * WebKit's questions about whether the page may send them. A notification enters at
 * onShowNotification, is put to the delegate in show() and is then kept in shown_. WebKit's id
 * ties the steps together: it is the key in shown_, part of the desktop's id and the target of the
 * click action, so a click, a close and a withdrawal find the same entry. allow() sets the origin
 * that the permission handlers read. Once withdrawAll() has set withdrawn_, nothing sets it back.
 */
#include "platform/linux/webengine/GtkPageNotifications.h"

#include <string>
#include <utility>

namespace wendlow {
namespace {

// The bare name is the one in the application's action map; a notification must refer to it with
// the "app." prefix, which show() adds.
constexpr const char* kActionName = "show-page-notification";

// The application the notifications are sent as: registered, and the primary instance.
GApplication* sendingApplication() {
    GApplication* application = g_application_get_default();
    // GApplication sends notifications only once it is registered. On null, show() sends nothing
    // and withdraw() only drops its own entry.
    if (!application || !g_application_get_is_registered(application) || g_application_get_is_remote(application))
        return nullptr;
    return g_application_get_application_id(application) ? application : nullptr;
}

// Sending and withdrawing must build the same string, as the desktop's entry is found by it: id 7
// gives "page-notification-7" both times.
std::string notificationId(guint64 id) { return "page-notification-" + std::to_string(id); }

bool sameOrigin(WebKitSecurityOrigin* a, WebKitSecurityOrigin* b) {
    return a && b && g_strcmp0(webkit_security_origin_get_protocol(a), webkit_security_origin_get_protocol(b)) == 0 &&
           g_strcmp0(webkit_security_origin_get_host(a), webkit_security_origin_get_host(b)) == 0 &&
           webkit_security_origin_get_port(a) == webkit_security_origin_get_port(b);
}

}  // namespace

GtkPageNotifications::GtkPageNotifications(WebKitWebView* view, WebKitWebContext* context, WebView& owner)
    : view_(view), context_(context), owner_(owner) {
    g_signal_connect(view, "show-notification", G_CALLBACK(onShowNotification), this);
    g_signal_connect(view, "permission-request", G_CALLBACK(onPermissionRequest), this);
    g_signal_connect(view, "query-permission-state", G_CALLBACK(onQueryPermissionState), this);
    g_signal_connect(context, "initialize-notification-permissions", G_CALLBACK(onInitializePermissions), this);
    // Without a default application action_ stays null, and the destructor skips its part. The
    // parameter type must stay the one show() packs the id in, uint64.
    if (GApplication* application = g_application_get_default()) {
        action_ = adoptObject(g_simple_action_new(kActionName, G_VARIANT_TYPE_UINT64));
        g_signal_connect(action_.get(), "activate", G_CALLBACK(onActivated), this);
        // Adding an action drops an earlier one of the same name, so the newest object of this
        // class gets the clicks.
        g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(action_.get()));
    }
}

GtkPageNotifications::~GtkPageNotifications() {
    withdrawAll();
    if (action_) {
        // The application may still hold a reference to the action, so its handler must not be
        // left with a pointer to this object.
        g_signal_handlers_disconnect_by_data(action_.get(), this);
        GApplication* application = g_application_get_default();
        // The name is removed only while it still stands for this object's action; a later object
        // may have put its own there, which has to stay.
        if (application &&
            g_action_map_lookup_action(G_ACTION_MAP(application), kActionName) == G_ACTION(action_.get()))
            g_action_map_remove_action(G_ACTION_MAP(application), kActionName);
    }
    // Neither pointer is owned here, so the view and the context must still be alive at this
    // point.
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(context_, this);
}

// Web processes started from now on get the origin with their first settings; one already
// running keeps the permissions it started with.
void GtkPageNotifications::allow(const std::string& origin) {
    allowedOrigin_ = origin;
    // The signal's handler is called directly, so the context has the origin at once and not only
    // at the next signal.
    onInitializePermissions(context_, this);
}

void GtkPageNotifications::onInitializePermissions(WebKitWebContext* context, GtkPageNotifications* self) {
    if (!self->allowedOrigin_) return;
    g_autoptr(WebKitSecurityOrigin) origin = webkit_security_origin_new_for_uri(self->allowedOrigin_->c_str());
    if (!origin) return;
    GList allowed{origin, nullptr, nullptr};  // a list of the one origin; WebKit copies what it keeps
    webkit_web_context_initialize_notification_permissions(context, &allowed, nullptr);
}

bool GtkPageNotifications::isAllowed(WebKitSecurityOrigin* origin) const {
    if (!allowedOrigin_) return false;
    g_autoptr(WebKitSecurityOrigin) allowed = webkit_security_origin_new_for_uri(allowedOrigin_->c_str());
    return sameOrigin(allowed, origin);
}

gboolean GtkPageNotifications::onPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request,
                                                   GtkPageNotifications* self) {
    if (!WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return FALSE;
    // The delegate comes last in the condition, so it is not asked after withdrawAll() or before
    // allow().
    if (!self->withdrawn_ && self->allowedOrigin_ && self->delegate_ &&
        self->delegate_->webViewShouldAllowNotifications(self->owner_)) {
        webkit_permission_request_allow(request);
    } else {
        webkit_permission_request_deny(request);
    }
    // TRUE ends the signal here even after a grant; otherwise the handler of GtkPageWindows,
    // connected later, would go on to deny the request.
    return TRUE;
}

// WebKit answers the query for notifications with "prompt" whatever the page's permission;
// for the allowed origin it is "granted". Any other answer is WebKit's own ("denied" would
// read "prompt" to the page all the same).
gboolean GtkPageNotifications::onQueryPermissionState(WebKitWebView*, WebKitPermissionStateQuery* query,
                                                      GtkPageNotifications* self) {
    if (g_strcmp0(webkit_permission_state_query_get_name(query), "notifications") != 0) return FALSE;
    if (!self->isAllowed(webkit_permission_state_query_get_security_origin(query))) return FALSE;
    webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_GRANTED);
    return TRUE;
}

// TRUE always: WebKit's own notification service never shows one of the page's.
gboolean GtkPageNotifications::onShowNotification(WebKitWebView*, WebKitNotification* notification,
                                                  GtkPageNotifications* self) {
    self->show(notification);
    return TRUE;
}

void GtkPageNotifications::show(WebKitNotification* notification) {
    GApplication* application = sendingApplication();
    if (withdrawn_ || !delegate_ || !application) return;
    const char* title = webkit_notification_get_title(notification);
    const char* body = webkit_notification_get_body(notification);
    PageNotification page{title ? title : "", body ? body : ""};
    if (!delegate_->webViewShouldShowNotification(owner_, page)) return;

    const guint64 id = webkit_notification_get_id(notification);
    GObjectPtr<GNotification> shown = adoptObject(g_notification_new(page.title.c_str()));
    if (!page.body.empty()) g_notification_set_body(shown.get(), page.body.c_str());
    g_notification_set_default_action_and_target_value(shown.get(), (std::string("app.") + kActionName).c_str(),
                                                       g_variant_new_uint64(id));
    g_application_send_notification(application, notificationId(id).c_str(), shown.get());
    // An id sent again replaces the desktop's entry, but must not connect "closed" a second time.
    // The reference kept in shown_ holds WebKit's object for a later click.
    if (!shown_.count(id)) {
        g_signal_connect(notification, "closed", G_CALLBACK(onNotificationClosed), this);
        shown_[id] = retainObject(notification);
    }
}

// The page closed it, or WebKit replaced it with one of the same tag.
void GtkPageNotifications::onNotificationClosed(WebKitNotification* notification, GtkPageNotifications* self) {
    self->withdraw(webkit_notification_get_id(notification));
}

void GtkPageNotifications::withdraw(guint64 id) {
    auto found = shown_.find(id);
    // An id that is not in shown_ is ignored, so withdrawing twice does no harm.
    if (found == shown_.end()) return;
    // The reference is moved out before the entry is erased, since the object is still needed to
    // disconnect its handler.
    GObjectPtr<WebKitNotification> notification = std::move(found->second);
    shown_.erase(found);
    g_signal_handlers_disconnect_by_data(notification.get(), this);
    if (GApplication* application = sendingApplication())
        g_application_withdraw_notification(application, notificationId(id).c_str());
}

// Each withdraw() erases the entry it is given, which is what ends the loop. A second call, such
// as the destructor's, finds the map empty.
void GtkPageNotifications::withdrawAll() {
    withdrawn_ = true;
    while (!shown_.empty()) withdraw(shown_.begin()->first);
}

void GtkPageNotifications::onActivated(GSimpleAction*, GVariant* parameter, gpointer self) {
    static_cast<GtkPageNotifications*>(self)->clicked(g_variant_get_uint64(parameter));
}

// The window comes forward first, so that what the page's onclick shows is in sight.
void GtkPageNotifications::clicked(guint64 id) {
    auto found = shown_.find(id);
    // The desktop can report a click on a notification that has been withdrawn meanwhile; it is
    // dropped here.
    if (withdrawn_ || found == shown_.end()) return;
    // For a view that is in no window this gives the topmost ancestor or the view itself, hence
    // the checks before presenting it.
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view_));
    if (toplevel && gtk_widget_is_toplevel(toplevel) && GTK_IS_WINDOW(toplevel))
        gtk_window_present(GTK_WINDOW(toplevel));
    // The page's onclick may close the notification, which drops the entry in shown_; this extra
    // reference keeps the object through the call.
    GObjectPtr<WebKitNotification> notification = retainObject(found->second.get());
    webkit_notification_clicked(notification.get());
}

}  // namespace wendlow
