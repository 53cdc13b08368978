/*
 * Answers the signals with which WebKit asks for a window on the page's behalf, and closes what is
 * up when the page must go. Before something opens, its handler goes through mayOpen(); then it
 * shows a dialog of our own, asks the delegate for a file panel, or returns FALSE to let WebKit go
 * on. What is up is held in dialog_, fileChooser_ and optionMenu_, which closeAll() empties. A
 * handler that returns TRUE has taken the request over, so a refused one is cancelled, closed or
 * denied first where WebKit has a call for that.
 */
#include "platform/linux/webengine/GtkPageWindows.h"

#include <string>
#include <utility>
#include <vector>

namespace wendlow {
namespace {

// The origin of the page the view shows: a login is asked for it alone.
bool isShownPagesOrigin(WebKitWebView* view, WebKitAuthenticationRequest* request) {
    const char* shown = webkit_web_view_get_uri(view);
    // A proxy's login is refused whatever the page, since the proxy is not the page's server.
    if (!shown || webkit_authentication_request_is_for_proxy(request)) return false;
    g_autoptr(WebKitSecurityOrigin) page = webkit_security_origin_new_for_uri(shown);
    g_autoptr(WebKitSecurityOrigin) asking = webkit_authentication_request_get_security_origin(request);
    if (!page || !asking) return false;
    return g_strcmp0(webkit_security_origin_get_protocol(page), webkit_security_origin_get_protocol(asking)) == 0 &&
           g_strcmp0(webkit_security_origin_get_host(page), webkit_security_origin_get_host(asking)) == 0 &&
           webkit_security_origin_get_port(page) == webkit_security_origin_get_port(asking);
}

}  // namespace

// alive_ points to a cell that holds this object's address. Callbacks that may come late keep a
// weak reference to the cell instead of a pointer to the object.
GtkPageWindows::GtkPageWindows(WebKitWebView* view, WebView& owner, PageWindowAdoption adoption)
    : view_(view), owner_(owner), adoption_(std::move(adoption)), alive_(std::make_shared<GtkPageWindows*>(this)) {
    g_signal_connect(view, "print", G_CALLBACK(onPrint), this);
    g_signal_connect(view, "run-file-chooser", G_CALLBACK(onRunFileChooser), this);
    g_signal_connect(view, "run-color-chooser", G_CALLBACK(onRunColorChooser), this);
    g_signal_connect(view, "script-dialog", G_CALLBACK(onScriptDialog), this);
    g_signal_connect(view, "authenticate", G_CALLBACK(onAuthenticate), this);
    g_signal_connect(view, "show-option-menu", G_CALLBACK(onShowOptionMenu), this);
    g_signal_connect(view, "permission-request", G_CALLBACK(onPermissionRequest), this);
}

// closeAll() still uses the view, so the view must outlive this object. It may have run before;
// the members it empties are then already empty.
GtkPageWindows::~GtkPageWindows() {
    closeAll();
    g_signal_handlers_disconnect_by_data(view_, this);
}

// The delegate is asked anew each time, but not once closeAll() has run.
bool GtkPageWindows::mayOpen() { return !closed_ && delegate_ && delegate_->webViewMayOpenPageWindow(owner_); }

void GtkPageWindows::closeAll() {
    // Both marks are set before anything is closed: whatever the closing sets off finds mayOpen()
    // false, and a late panel answer finds no owner.
    closed_ = true;
    *alive_ = nullptr;
    closeMenus();
    std::unique_ptr<GtkPageDialog> dialog = std::move(dialog_);
    dialog.reset();  // takes its window down, answered as dismissed
    // This settles WebKit's request only. If the delegate's panel answers afterwards, the null in
    // alive_ makes the answer go nowhere.
    if (GObjectPtr<WebKitFileChooserRequest> request = std::move(fileChooser_))
        webkit_file_chooser_request_cancel(request.get());
    if (webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view_)))
        webkit_web_inspector_close(webkit_web_view_get_inspector(view_));
}

// A <select>'s popup through WebKit, which then forgets it; the context menu WebKit attached
// to the view by popping it down.
void GtkPageWindows::closeMenus() {
    if (GObjectPtr<WebKitOptionMenu> menu = std::move(optionMenu_)) {
        // Disconnected before closing, so that onOptionMenuClosed does not run for a menu whose
        // reference is being dropped here.
        g_signal_handlers_disconnect_by_data(menu.get(), this);
        webkit_option_menu_close(menu.get());
    }
    // The list belongs to GTK, so it is walked but not freed.
    for (GList* each = gtk_menu_get_for_attach_widget(GTK_WIDGET(view_)); each; each = each->next) {
        if (GTK_IS_MENU(each->data)) gtk_menu_popdown(GTK_MENU(each->data));
    }
}

// Null when the view is in no window, as the topmost widget is then no GtkWindow.
GtkWindow* GtkPageWindows::parentWindow() const {
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view_));
    return toplevel && gtk_widget_is_toplevel(toplevel) && GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
}

void GtkPageWindows::adopt(GtkWindow* window) {
    // Calling an empty std::function would throw, so an owner that gave no adoption is passed
    // over.
    if (window && adoption_) adoption_(window);
}

// Callers must have checked that no dialog is open, because the one held before is destroyed by
// the assignment.
void GtkPageWindows::showDialog(std::unique_ptr<GtkPageDialog> dialog) {
    dialog_ = std::move(dialog);
    adopt(dialog_->window());
    // Asks the dialog instead of assuming it is up: one that is not open must not leave the view
    // without input.
    gtk_widget_set_sensitive(GTK_WIDGET(view_), !dialog_->isOpen());
}

// dialog_ keeps the ended dialog until the next one or closeAll(), which is why the handlers test
// isOpen() and not just the pointer.
void GtkPageWindows::dialogEnded() { gtk_widget_set_sensitive(GTK_WIDGET(view_), TRUE); }

// TRUE: WebKit runs nothing of its own; the page's print() has returned by then.
gboolean GtkPageWindows::onPrint(WebKitWebView*, WebKitPrintOperation* operation, GtkPageWindows* self) {
    if ((self->dialog_ && self->dialog_->isOpen()) || !self->mayOpen()) return TRUE;
    // The callback may hold a plain self because the dialog belongs to self and is destroyed by
    // closeAll() at the latest.
    self->showDialog(showPrintDialog(operation, self->parentWindow(), [self] { self->dialogEnded(); }));
    return TRUE;
}

gboolean GtkPageWindows::onRunColorChooser(WebKitWebView*, WebKitColorChooserRequest* request, GtkPageWindows* self) {
    // Print and colour share dialog_, so a colour input used while the print dialog is up is
    // cancelled without asking the delegate.
    if ((self->dialog_ && self->dialog_->isOpen()) || !self->mayOpen()) {
        webkit_color_chooser_request_cancel(request);
        return TRUE;
    }
    self->showDialog(showColorDialog(request, self->parentWindow(), [self] { self->dialogEnded(); }));
    return TRUE;
}

gboolean GtkPageWindows::onRunFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, GtkPageWindows* self) {
    // One file panel at a time: a second file input is cancelled while the first still waits for
    // its answer.
    if (self->fileChooser_ || !self->mayOpen()) {
        webkit_file_chooser_request_cancel(request);
        return TRUE;
    }
    OpenPanelParameters parameters;
    parameters.allowsMultipleSelection = webkit_file_chooser_request_get_select_multiple(request);
    // WebKit gives null when the input names no types; mimeTypes then stays empty. Otherwise the
    // array ends with a null.
    if (const char* const* types = webkit_file_chooser_request_get_mime_types(request))
        for (; *types; ++types) parameters.mimeTypes.emplace_back(*types);
    // Stored before the delegate is called, since an answer given within that call would otherwise
    // not match fileChooser_ and be lost.
    self->fileChooser_ = retainObject(request);
    std::weak_ptr<GtkPageWindows*> alive = self->alive_;
    self->delegate_->runOpenPanel(self->owner_, parameters,
                                  [alive, request](std::optional<std::vector<std::string>> paths) {
                                      // The lock fails once the object is destroyed; after
                                      // closeAll() alone it succeeds, but the cell holds null.
                                      auto owner = alive.lock();
                                      if (owner && *owner) (*owner)->fileChooserAnswered(request, paths);
                                  });
    return TRUE;
}

void GtkPageWindows::fileChooserAnswered(WebKitFileChooserRequest* request,
                                         const std::optional<std::vector<std::string>>& paths) {
    // Drops a repeated answer and one for an earlier request. The pointer is only compared until
    // it is known to be the request held here.
    if (fileChooser_.get() != request) return;
    // Moving the request out lets the next file input open its panel, while the local reference
    // keeps this one alive until it is answered.
    GObjectPtr<WebKitFileChooserRequest> answered = std::move(fileChooser_);
    if (!paths || paths->empty()) return webkit_file_chooser_request_cancel(request);
    // These pointers lead into the strings of paths and are valid only as long as those are. Two
    // paths make three elements, the last being the null WebKit stops at.
    std::vector<const char*> files;
    for (const std::string& path : *paths) files.push_back(path.c_str());
    files.push_back(nullptr);
    webkit_file_chooser_request_select_files(request, files.data());
}

// FALSE: WebKit draws its own dialog inside the view. TRUE without keeping the dialog: it is
// answered at once as dismissed (alert returns, confirm is false, prompt null, the page stays).
gboolean GtkPageWindows::onScriptDialog(WebKitWebView*, WebKitScriptDialog*, GtkPageWindows* self) {
    return self->mayOpen() ? FALSE : TRUE;
}

gboolean GtkPageWindows::onAuthenticate(WebKitWebView* view, WebKitAuthenticationRequest* request,
                                        GtkPageWindows* self) {
    if (self->mayOpen() && isShownPagesOrigin(view, request)) {
        // The login is for this run's port alone: nothing of it is kept.
        webkit_authentication_request_set_can_save_credentials(request, FALSE);
        return FALSE;
    }
    webkit_authentication_request_cancel(request);
    return TRUE;
}

gboolean GtkPageWindows::onShowOptionMenu(WebKitWebView*, WebKitOptionMenu* menu, GdkEvent*, GdkRectangle*,
                                          GtkPageWindows* self) {
    // The earlier popup goes even if the new one is then refused, so optionMenu_ never has to hold
    // two.
    if (self->optionMenu_) self->closeMenus();
    if (!self->mayOpen()) {
        webkit_option_menu_close(menu);
        return TRUE;
    }
    self->optionMenu_ = retainObject(menu);
    g_signal_connect(menu, "close", G_CALLBACK(onOptionMenuClosed), self);
    return FALSE;  // WebKit's own popup
}

// release() hands the reference to the idle source and empties optionMenu_ at once, so another
// popup can be kept straight away. g_object_unref runs when the source is removed, after its
// single call.
void GtkPageWindows::onOptionMenuClosed(WebKitOptionMenu* menu, GtkPageWindows* self) {
    if (self->optionMenu_.get() != menu) return;
    g_signal_handlers_disconnect_by_data(menu, self);
    // Closing is still being emitted: let go of the menu once the loop is idle.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, self->optionMenu_.release(),
        g_object_unref);
}

// Reached only by requests that GtkPageNotifications passed on by returning FALSE. Nothing opens
// for them, so mayOpen() is not asked.
gboolean GtkPageWindows::onPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, GtkPageWindows*) {
    webkit_permission_request_deny(request);
    return TRUE;
}

}  // namespace wendlow
