/*
 * Runs the application's main GTK window: a menu bar above an overlay that holds the web view and
 * the startup overlay. GTK signals enter through static handlers that get the window object as
 * data and turn into calls on the delegate or the host. Size and frame news is compared with what
 * was last recorded, so repeated events tell nothing new. Two flags steer the methods: shown_
 * separates setting a default size from resizing a live window, and destroyed_ marks that GTK has
 * destroyed the window while this object lives on.
 */
#include "platform/linux/desktop/GtkMainWindow.h"

#include <cmath>
#include <optional>

#include "platform/linux/desktop/GtkMenus.h"
#include "platform/linux/desktop/GtkStartupOverlay.h"
#include "platform/linux/desktop/WindowManagerFrame.h"
#include "platform/linux/webengine/WebEngine.h"

namespace wendlow {

GtkMainWindow::GtkMainWindow(GtkMainWindowHost& app, int contentWidth, int contentHeight)
    : app_(app),
      contentWidth_(contentWidth),
      contentHeight_(contentHeight),
      window_(retainObject(gtk_window_new(GTK_WINDOW_TOPLEVEL))),
      layout_(retainObject(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0))),
      content_(retainObject(gtk_overlay_new())) {
    gtk_widget_set_hexpand(content_.get(), TRUE);
    gtk_widget_set_vexpand(content_.get(), TRUE);
    // The content is packed from the end, so a menu bar packed from the start later lands above
    // it, whichever comes first. It takes all the spare height.
    gtk_box_pack_end(GTK_BOX(layout_.get()), content_.get(), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window_.get()), layout_.get());
    // The inner widgets are made visible now; the window itself waits for makeKeyAndOrderFront.
    gtk_widget_show(content_.get());
    gtk_widget_show(layout_.get());
    applyDefaultSize();
    g_signal_connect(window_.get(), "delete-event", G_CALLBACK(onDeleteEvent), this);
    // Before GtkWindow's own handling, which would give the key to the focused page.
    g_signal_connect(window_.get(), "key-press-event", G_CALLBACK(onKeyPress), this);
    g_signal_connect(window_.get(), "key-release-event", G_CALLBACK(onKeyRelease), this);
    g_signal_connect(window_.get(), "destroy", G_CALLBACK(onDestroy), this);
    g_signal_connect(window_.get(), "window-state-event", G_CALLBACK(onWindowState), this);
    g_signal_connect(window_.get(), "map-event", G_CALLBACK(onMapped), this);
    // Without this mask GDK does not deliver the property events that the next handler depends on.
    gtk_widget_add_events(window_.get(), GDK_PROPERTY_CHANGE_MASK);
    g_signal_connect(window_.get(), "property-notify-event", G_CALLBACK(onPropertyChanged), this);
    g_signal_connect(content_.get(), "size-allocate", G_CALLBACK(onContentAllocated), this);
    // Comes last, so the host receives a window whose widgets and handlers are in place.
    app_.attachMainWindow(*this);
}

GtkMainWindow::~GtkMainWindow() {
    app_.detachMainWindow(*this);
    // The handlers go before the window does: otherwise the gtk_widget_destroy below would run
    // onDestroy and report a close to a host that has just detached this window.
    g_signal_handlers_disconnect_by_data(window_.get(), this);
    g_signal_handlers_disconnect_by_data(content_.get(), this);
    if (webViewWidget_) g_signal_handlers_disconnect_by_data(webViewWidget_, this);
    sheets_.dismissAll();  // before their parent goes
    // The menu bar belongs to the GtkMainMenu, so it is taken out of the layout before the window
    // destroys its children.
    removeMainMenu();
    if (!destroyed_) gtk_widget_destroy(window_.get());
}

void GtkMainWindow::setMinSize(int width, int height) {
    GdkGeometry geometry{};
    geometry.min_width = width;
    geometry.min_height = height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_.get()), nullptr, &geometry, GDK_HINT_MIN_SIZE);
}

void GtkMainWindow::setContentSize(int width, int height) {
    contentWidth_ = width;
    contentHeight_ = height;
    // A default size has no effect on a window already on screen, which must be resized instead.
    // The stored numbers also serve later calls of applyDefaultSize, such as after a menu is
    // installed.
    if (!shown_) applyDefaultSize();
    else if (!destroyed_) gtk_window_resize(GTK_WINDOW(window_.get()), width, height + menuBarHeight());
}

std::optional<Size> GtkMainWindow::visibleScreenSize() const {
    if (destroyed_) return std::nullopt;
    GdkDisplay* display = gtk_widget_get_display(window_.get());
    GdkWindow* surface = gtk_widget_get_window(window_.get());
    GdkMonitor* monitor = nullptr;
    // Before the window is mapped it is not yet on any monitor, so its surface, if there is one,
    // says nothing useful.
    if (surface && gtk_widget_get_mapped(window_.get())) monitor = gdk_display_get_monitor_at_window(display, surface);
    // Integer division picks the middle index: 0 of one monitor, 1 of two, 1 of three.
    if (!monitor) monitor = gdk_display_get_monitor(display, gdk_display_get_n_monitors(display) / 2);
    if (!monitor) return std::nullopt;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    if (area.width <= 0 || area.height <= 0) return std::nullopt;
    return Size{area.width, area.height};
}

Size GtkMainWindow::frameSizeForContentSize(Size content) const {
    return {content.width, content.height + menuBarHeight()};
}

void GtkMainWindow::setTitle(const std::string& title) {
    gtk_window_set_title(GTK_WINDOW(window_.get()), title.c_str());
}

void GtkMainWindow::center() {
    // Takes effect when the window is first placed; one that is already mapped is moved by hand
    // below.
    gtk_window_set_position(GTK_WINDOW(window_.get()), GTK_WIN_POS_CENTER);
    if (!gtk_widget_get_mapped(window_.get())) return;  // placed when it is shown
    GdkDisplay* display = gtk_widget_get_display(window_.get());
    GdkWindow* surface = gtk_widget_get_window(window_.get());
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, surface);
    if (!monitor) return;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(window_.get()), &width, &height);
    // The area's origin is added because a monitor or a panel can shift it. A 1200x800 window in a
    // 1920x1040 area at (0, 40) goes to (360, 160).
    gtk_window_move(GTK_WINDOW(window_.get()), area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

// The pointer is not owned. Null is allowed, and the handlers check for it; the delegate must
// outlive the window or be reset first.
void GtkMainWindow::setDelegate(WindowDelegate* delegate) { delegate_ = delegate; }

void GtkMainWindow::maximize() {
    if (!destroyed_) gtk_window_maximize(GTK_WINDOW(window_.get()));
}

gboolean GtkMainWindow::onMapped(GtkWidget*, GdkEvent*, GtkMainWindow* self) {
    // Allocations that came before the map were held back by reportSize, so the first size goes
    // out from here if it is ready.
    self->reportSize();
    return FALSE;
}

gboolean GtkMainWindow::onPropertyChanged(GtkWidget*, GdkEventProperty* event, GtkMainWindow* self) {
    // This event comes for every property of the window, most of them unrelated to the frame.
    if (isFrameExtentsProperty(event->atom)) self->readFrameExtents();
    return FALSE;
}

// A frame taken away (the window manager has gone) is a frame of nothing.
void GtkMainWindow::readFrameExtents() {
    if (destroyed_) return;
    const FrameExtents frame = toldFrameExtents(gtk_widget_get_window(window_.get())).value_or(FrameExtents{});
    // The recorded frame starts as the default one, so a window manager that reports an empty
    // frame at first causes no call.
    if (frame == frameExtents_) return;
    frameExtents_ = frame;
    if (delegate_) delegate_->windowFrameDidChange(frame);
}

void GtkMainWindow::onContentAllocated(GtkWidget*, GdkRectangle*, GtkMainWindow* self) { self->reportSize(); }

gboolean GtkMainWindow::onWindowState(GtkWidget*, GdkEventWindowState* event, GtkMainWindow* self) {
    // new_window_state is the whole state and not just the bits that changed, so the flag is right
    // after any state event.
    self->maximized_ = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    self->reportSize();
    return FALSE;
}

// Only once the window shows, and only what changed.
void GtkMainWindow::reportSize() {
    // Mapping, allocation and state events all come through this gate. Maximizing can therefore
    // report twice, once for the state and once for the new allocation.
    if (destroyed_ || !shown_ || !delegate_ || !gtk_widget_get_mapped(window_.get())) return;
    Size content{gtk_widget_get_allocated_width(content_.get()), gtk_widget_get_allocated_height(content_.get())};
    // A widget without an allocation gives 1x1, which must not reach the delegate as a size.
    if (content.width <= 1 || content.height <= 1) return;  // not laid out yet
    if (reportedContent_ == content && reportedMaximized_ == maximized_) return;
    // Recorded before the call, so that a delegate which triggers another event of the same size
    // is not told again.
    reportedContent_ = content;
    reportedMaximized_ = maximized_;
    delegate_->windowDidChangeSize(content, maximized_);
}

void GtkMainWindow::setContent(std::shared_ptr<WebView> webView) {
    WebEngine* engine = loadedWebEngine();  // a web view exists only once it is loaded
    GtkWidget* widget = engine && webView ? engine->widgetOf(*webView) : nullptr;
    // A null view, or one without a widget, leaves the present content in place; it does not clear
    // it.
    if (!widget || webView == webView_) return;
    if (webView_) {
        g_signal_handlers_disconnect_by_data(webViewWidget_, this);
        gtk_container_remove(GTK_CONTAINER(content_.get()), webViewWidget_);
    }
    webView_ = std::move(webView);
    webViewWidget_ = widget;
    // Before the view's own handling, which would scroll the page.
    g_signal_connect(webViewWidget_, "scroll-event", G_CALLBACK(onPageScroll), this);
    // The web view lets its widget go at the end of the run (GtkWebView::releaseWebKit).
    g_signal_connect(webViewWidget_, "destroy", G_CALLBACK(onWebViewDestroyed), this);
    gtk_widget_set_hexpand(webViewWidget_, TRUE);
    gtk_widget_set_vexpand(webViewWidget_, TRUE);
    // Adding to a GtkOverlay as a container sets its main child, so a startup overlay added
    // earlier stays on top.
    gtk_container_add(GTK_CONTAINER(content_.get()), webViewWidget_);
}

void GtkMainWindow::onWebViewDestroyed(GtkWidget* widget, GtkMainWindow* self) {
    // The comparison keeps a widget that has already been replaced from clearing the pointer to
    // its successor.
    if (self->webViewWidget_ == widget) self->webViewWidget_ = nullptr;
}

void GtkMainWindow::addOverlay(std::shared_ptr<StartupOverlay> overlay) {
    auto gtkOverlay = std::dynamic_pointer_cast<GtkStartupOverlay>(overlay);
    // An overlay of another class, or null, is ignored. A new one takes the place of the old.
    if (!gtkOverlay || gtkOverlay == overlay_) return;
    if (overlay_) gtk_container_remove(GTK_CONTAINER(content_.get()), overlay_->widget());
    overlay_ = std::move(gtkOverlay);
    gtk_overlay_add_overlay(GTK_OVERLAY(content_.get()), overlay_->widget());
}

void GtkMainWindow::makeKeyAndOrderFront() {
    if (destroyed_) return;
    if (!shown_) {
        // Set before the window is presented, because reportSize drops anything that arrives while
        // it is false.
        shown_ = true;
        applyDefaultSize();
        // The window manager tells its frame as it maps the window, or before where it is asked.
        gtk_widget_realize(window_.get());
        // Realizing the window has created its GdkWindow without mapping it; before that there is
        // nothing to ask about.
        requestFrameExtents(gtk_widget_get_window(window_.get()));
        present();
        // Showing a window gives its first focusable widget the focus; here that would be
        // the overlay's quit button, which a Space or Return typed during the start presses.
        gtk_window_set_focus(GTK_WINDOW(window_.get()), nullptr);
        return;
    }
    present();
}

void GtkMainWindow::present() {
    if (destroyed_) return;
    gtk_window_present(GTK_WINDOW(window_.get()));
}

bool GtkMainWindow::isKeyWindow() const { return !destroyed_ && gtk_window_is_active(GTK_WINDOW(window_.get())); }

bool GtkMainWindow::hasAttachedSheet() const { return sheets_.any(); }

void GtkMainWindow::makeFirstResponderNone() {
    if (destroyed_) return;
    gtk_window_set_focus(GTK_WINDOW(window_.get()), nullptr);
}

bool GtkMainWindow::firstResponderHasMarkedText() const {
    if (destroyed_) return false;
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window_.get()));
    WebEngine* engine = loadedWebEngine();
    // With no focused widget or no loaded engine there can be no unfinished input-method text in a
    // page, and the engine is not asked.
    return focus && engine && engine->hasPreedit(focus);
}

void GtkMainWindow::beginSheet(const FilePanel& panel, PanelCompletion completion) {
    // By the time this wrapper runs, the sheet has left sheets_, so the content is unblocked
    // before the caller's completion unless another sheet is up. The captured this stays valid,
    // since the destructor dismisses the sheets without running completions.
    sheets_.begin(gtkWindow(), panel, [this, completion = std::move(completion)](PanelResult result) {
        blockContentWhileSheets();
        if (completion) completion(std::move(result));
    });
    blockContentWhileSheets();
    // Comes after begin, which creates and shows the dialog that this looks for.
    lendQuitAcceleratorToNewDialogs();
}

void GtkMainWindow::cancelSheets() {
    sheets_.cancelAll();
    blockContentWhileSheets();
}

// Insensitivity passes down to the page and the startup overlay. The menu bar sits beside the
// content in the layout and stays usable.
void GtkMainWindow::blockContentWhileSheets() { gtk_widget_set_sensitive(content_.get(), !sheets_.any()); }

// GTK's own chooser (where no desktop portal shows one) is a window of this process: the
// quit accelerator works in it too. A portal's chooser belongs to another process.
void GtkMainWindow::lendQuitAcceleratorToNewDialogs() {
    if (!quitAccelGroup_ || destroyed_) return;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* each = toplevels; each; each = each->next) {
        GtkWindow* toplevel = GTK_WINDOW(each->data);
        // All the process's file chooser dialogs are tried; lendQuitAccelerator turns away those
        // that are not transient for this window.
        if (GTK_IS_FILE_CHOOSER_DIALOG(toplevel)) lendQuitAccelerator(toplevel);
    }
    // Only the list is freed: it holds no references to the windows.
    g_list_free(toplevels);
}

void GtkMainWindow::lendQuitAccelerator(GtkWindow* dialog) {
    if (!quitAccelGroup_ || destroyed_ || gtk_window_get_transient_for(dialog) != gtkWindow()) return;
    GSList* groups = gtk_accel_groups_from_object(G_OBJECT(dialog));
    // A dialog still open from an earlier sheet is met again here, and a group must not be
    // attached to the same window twice. The list of groups belongs to GTK and is not freed.
    if (!g_slist_find(groups, quitAccelGroup_)) gtk_window_add_accel_group(dialog, quitAccelGroup_);
}

void GtkMainWindow::installMainMenu(const GtkMainMenu& menu) {
    // The pointers to the old menu are borrowed, so its bar and accelerators have to be detached
    // before they are overwritten. The new menu must live until it is removed in turn.
    removeMainMenu();
    menuBar_ = menu.menuBar();
    accelGroup_ = menu.accelGroup();
    quitAccelGroup_ = menu.quitAccelGroup();
    gtk_box_pack_start(GTK_BOX(layout_.get()), menuBar_, FALSE, FALSE, 0);
    if (!destroyed_) gtk_window_add_accel_group(GTK_WINDOW(window_.get()), accelGroup_);
    if (!shown_) applyDefaultSize();
}

void GtkMainWindow::removeMainMenu() {
    // The parent check covers a bar that is no longer in the layout, as after the window's
    // destruction. With no menu installed the whole method does nothing, so it can be called
    // repeatedly.
    if (menuBar_ && gtk_widget_get_parent(menuBar_) == layout_.get()) {
        gtk_container_remove(GTK_CONTAINER(layout_.get()), menuBar_);
    }
    if (accelGroup_ && !destroyed_) gtk_window_remove_accel_group(GTK_WINDOW(window_.get()), accelGroup_);
    menuBar_ = nullptr;
    accelGroup_ = nullptr;
    quitAccelGroup_ = nullptr;
}

GtkWindow* GtkMainWindow::gtkWindow() const { return destroyed_ ? nullptr : GTK_WINDOW(window_.get()); }

int GtkMainWindow::menuBarHeight() const {
    int height = 0;
    // The natural height is known before any layout has taken place, which lets the first default
    // size include the bar.
    if (menuBar_) gtk_widget_get_preferred_height(menuBar_, nullptr, &height);
    return height;
}

// The window's size is the content area's plus the menu bar's natural height.
void GtkMainWindow::applyDefaultSize() {
    gtk_window_set_default_size(GTK_WINDOW(window_.get()), contentWidth_, contentHeight_ + menuBarHeight());
}

namespace {

// The zoom command of a key pressed with Ctrl (Shift allowed: plus is Shift with "=" on many
// keyboards), if it is one.
std::optional<PageZoomCommand> zoomCommandOf(const GdkEventKey* event) {
    // The mask drops lock states such as Caps Lock and Num Lock, which would otherwise defeat the
    // comparison. Ctrl+Shift passes, Ctrl+Alt does not.
    GdkModifierType modifiers = GdkModifierType(event->state & gtk_accelerator_get_default_mod_mask());
    if ((modifiers & ~GDK_SHIFT_MASK) != GDK_CONTROL_MASK) return std::nullopt;
    switch (event->keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add: return PageZoomCommand::ZoomIn;
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract: return PageZoomCommand::ZoomOut;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
    // The keypad's 0 sends this key value while Num Lock is off.
    case GDK_KEY_KP_Insert: return PageZoomCommand::ActualSize;
    default: return std::nullopt;
    }
}

}  // namespace

gboolean GtkMainWindow::onKeyPress(GtkWidget*, GdkEventKey* event, GtkMainWindow* self) {
    auto command = zoomCommandOf(event);
    if (!command) return FALSE;
    // The hardware code is kept because the key value can change before the release: plus pressed
    // with Shift comes up as "=" if Shift is let go first. Auto-repeat inserts the same code
    // again, so a single release clears it.
    self->zoomKeysDown_.insert(event->hardware_keycode);
    if (self->delegate_) self->delegate_->pageZoomRequested(*command);
    return TRUE;
}

// The release of a zoom key, with Ctrl still down or not.
gboolean GtkMainWindow::onKeyRelease(GtkWidget*, GdkEventKey* event, GtkMainWindow* self) {
    return self->zoomKeysDown_.erase(event->hardware_keycode) > 0 ? TRUE : FALSE;
}

// Up zooms in, down zooms out, a step per notch; a touchpad's smooth scrolling counts
// whole notches.
gboolean GtkMainWindow::onPageScroll(GtkWidget*, GdkEventScroll* event, GtkMainWindow* self) {
    GdkModifierType modifiers = GdkModifierType(event->state & gtk_accelerator_get_default_mod_mask());
    if (modifiers != GDK_CONTROL_MASK) {
        // A scroll without Ctrl, or with further modifiers, drops the unfinished notch so that it
        // cannot count towards a later zoom.
        self->zoomScroll_ = 0;
        return FALSE;
    }
    int steps = 0;
    if (event->direction == GDK_SCROLL_UP) steps = 1;
    else if (event->direction == GDK_SCROLL_DOWN) steps = -1;
    else if (event->direction == GDK_SCROLL_SMOOTH) {
        // delta_y is positive downwards, hence the subtraction. Three events of -0.4 add up to
        // 0.4, 0.8 and 1.2: the third gives one step in and leaves 0.2. Truncation works alike in
        // the other direction, where -1.2 gives -1 and leaves -0.2.
        self->zoomScroll_ -= event->delta_y;
        steps = static_cast<int>(std::trunc(self->zoomScroll_));
        self->zoomScroll_ -= steps;
    }
    // Counts towards zero from either side, and looks at the delegate again each time because a
    // call may have cleared it.
    for (; steps != 0 && self->delegate_; steps += steps > 0 ? -1 : 1) {
        self->delegate_->pageZoomRequested(steps > 0 ? PageZoomCommand::ZoomIn : PageZoomCommand::ZoomOut);
    }
    // Also consumed when no whole step came out, or the page would scroll by the small movements
    // in between.
    return TRUE;
}

gboolean GtkMainWindow::onDeleteEvent(GtkWidget*, GdkEvent*, GtkMainWindow* self) {
    // Returning FALSE lets GTK go on to destroy the window, which leads to onDestroy. Without a
    // delegate the window closes.
    bool close = !self->delegate_ || self->delegate_->windowShouldClose();
    return close ? FALSE : TRUE;
}

void GtkMainWindow::onDestroy(GtkWidget*, GtkMainWindow* self) {
    if (self->destroyed_) return;
    // Set before the host is told, so that whatever it calls back finds the window gone. The check
    // above keeps a repeated "destroy" signal from reporting a second close.
    self->destroyed_ = true;
    self->app_.windowDidClose(*self);
}

}  // namespace wendlow
