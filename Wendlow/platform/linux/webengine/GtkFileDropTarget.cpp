#include "platform/linux/webengine/GtkFileDropTarget.h"

#include <algorithm>

namespace wendlow {
namespace {

// Interning gives the same atom for the same name, so targets can be compared by pointer.
GdkAtom uriListAtom() { return gdk_atom_intern_static_string("text/uri-list"); }

bool offersUriList(GdkDragContext* context) {
    for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next)
        if (GDK_POINTER_TO_ATOM(target->data) == uriListAtom()) return true;
    return false;
}

bool isLocalFileUri(const std::string& uri) {
    char* host = nullptr;
    g_autofree char* path = g_filename_from_uri(uri.c_str(), &host, nullptr);
    g_autofree char* hostName = host;
    return path && (!hostName || g_ascii_strcasecmp(hostName, "localhost") == 0);
}

// WebKit's own answer to a drop the page lets through: the dropped data goes into the text
// field or editable element it lands on (for a drop of files, their URIs), or the dropped
// file or link is loaded. For a drop of local files that answer is cancelled, wherever it
// lands: a drop of files is told to the page as one (tallowby-drop), never typed into a
// field. The page's data transfer does not always show the files (WebKit keeps file URIs from
// the page), so each drop is told whether it offers any as it begins, before WebKit performs
// it. In a world of its own, so the page's scripts see nothing of it, and before the page's
// listeners (a capturing listener on the window, added as the document starts), which all
// still hear the drop; a drop of text or of links only is untouched.
constexpr const char* kFileDropWorld = "wendlow-file-drops";
constexpr const char* kFileDropScript = R"js(
var dropOffersFiles = false;
window.addEventListener("drop", function (event) {
  var transfer = event.dataTransfer;
  var files = dropOffersFiles || (!!transfer && (Array.prototype.indexOf.call(transfer.types, "Files") >= 0 ||
    (transfer.getData("text/uri-list") || "").split(/\r?\n/).some(function (line) {
      return /^file:/i.test(line.trim());
    })));
  dropOffersFiles = false;
  if (files) event.preventDefault();
}, true);
)js";

void addFileDropScript(WebKitWebView* view) {
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    if (!manager) return;
    WebKitUserScript* script =
        webkit_user_script_new_for_world(kFileDropScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kFileDropWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

// Runs before WebKit sends the drop to the page (the same channel carries both, in order).
void tellDropOffersFiles(WebKitWebView* view, bool files) {
    webkit_web_view_evaluate_javascript(view, files ? "dropOffersFiles = true;" : "dropOffersFiles = false;", -1,
                                        kFileDropWorld, nullptr, nullptr, nullptr, nullptr);
}

// Widget coordinates in the page's CSS pixels: page zoom scales CSS pixels, text-only zoom
// does not.
double cssPixels(WebKitWebView* view, gint widgetCoordinate) {
    // At page zoom 2, widget coordinate 300 becomes 150; with text-only zoom it stays 300. A zoom
    // that is not positive is ignored, which avoids dividing by zero.
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    double zoom = webkit_settings_get_zoom_text_only(settings) ? 1.0 : webkit_web_view_get_zoom_level(view);
    return zoom > 0 ? widgetCoordinate / zoom : widgetCoordinate;
}

}  // namespace

GtkFileDropTarget::GtkFileDropTarget(WebKitWebView* view) : view_(view) {
    g_weak_ref_init(&context_, nullptr);
    // Connected handlers run before the class handlers through which WebKit takes drops.
    g_signal_connect(view_, "drag-motion", G_CALLBACK(onDragMotion), this);
    g_signal_connect(view_, "drag-drop", G_CALLBACK(onDragDrop), this);
    g_signal_connect(view_, "drag-data-received", G_CALLBACK(onDragDataReceived), this);
    g_signal_connect(view_, "button-press-event", G_CALLBACK(onUserInput), this);
    g_signal_connect(view_, "key-press-event", G_CALLBACK(onUserInput), this);
    addFileDropScript(view_);
}

GtkFileDropTarget::~GtkFileDropTarget() {
    g_signal_handlers_disconnect_by_data(view_, this);
    g_weak_ref_clear(&context_);
}

bool GtkFileDropTarget::isCurrent(GdkDragContext* context) {
    // g_weak_ref_get returns a strong reference, which g_autoptr gives back on return.
    g_autoptr(GObject) current = static_cast<GObject*>(g_weak_ref_get(&context_));
    return current && current == G_OBJECT(context);
}

// WebKit loads a drop the page did not take as a navigation of no particular kind, started
// by no user's gesture; a click of a link, a form or a reload is of another kind.
bool GtkFileDropTarget::isDropNavigation(WebKitNavigationAction* action) const {
    if (!dropMayNavigate_ || !action) return false;
    return webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_OTHER &&
           !webkit_navigation_action_is_user_gesture(action);
}

void GtkFileDropTarget::startDrag(GdkDragContext* context) {
    // Motion repeats many times in one drag. Returning here for a known context keeps URIs that
    // arrived during the motion for the drop.
    if (isCurrent(context)) return;
    g_weak_ref_set(&context_, context);
    offersUris_ = offersUriList(context);
    urisReceived_ = false;
    dropPending_ = false;
    drop_ = FileDrop{};
}

gboolean GtkFileDropTarget::onDragMotion(GtkWidget*, GdkDragContext* context, gint, gint, guint time,
                                         GtkFileDropTarget* self) {
    self->startDrag(context);
    if (!self->delegate_ || self->delegate_->canAcceptDrop()) return FALSE;  // WebKit's to handle
    // An action of 0 tells the source that no drop is possible here, and TRUE keeps WebKit from
    // answering otherwise.
    gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
    return TRUE;
}

gboolean GtkFileDropTarget::onDragDrop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time,
                                       GtkFileDropTarget* self) {
    self->startDrag(context);
    if (!self->delegate_) {
        self->dropMayNavigate_ = true;
        return FALSE;
    }
    if (!self->delegate_->canAcceptDrop()) {
        gtk_drag_finish(context, FALSE, FALSE, time);
        return TRUE;
    }
    self->drop_.x = cssPixels(self->view_, x);
    self->drop_.y = cssPixels(self->view_, y);
    self->dropMayNavigate_ = true;
    tellDropOffersFiles(self->view_, std::any_of(self->drop_.uris.begin(), self->drop_.uris.end(), isLocalFileUri));
    if (!self->offersUris_ || self->urisReceived_) self->deliver();
    else self->dropPending_ = true;
    return FALSE;  // WebKit performs the drop: the page's drop event, text into a field
}

void GtkFileDropTarget::onDragDataReceived(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data,
                                           guint, guint, GtkFileDropTarget* self) {
    if (!self->isCurrent(context) || !data || gtk_selection_data_get_target(data) != uriListAtom()) return;
    // The list can arrive more than once in a drag; the latest replaces the earlier one instead of
    // adding to it.
    self->drop_.uris.clear();
    g_auto(GStrv) uris = gtk_selection_data_get_uris(data);
    for (char** uri = uris; uri && *uri; ++uri) self->drop_.uris.emplace_back(*uri);
    self->urisReceived_ = true;
    if (self->dropPending_) self->deliver();
}

void GtkFileDropTarget::deliver() {
    dropPending_ = false;
    FileDrop drop = drop_;
    if (delegate_) delegate_->viewDidReceiveDrop(drop);
}

gboolean GtkFileDropTarget::onUserInput(GtkWidget*, GdkEvent*, GtkFileDropTarget* self) {
    self->dropMayNavigate_ = false;
    return FALSE;
}

}  // namespace wendlow
