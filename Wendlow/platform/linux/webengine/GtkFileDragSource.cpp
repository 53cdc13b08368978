#include "platform/linux/webengine/GtkFileDragSource.h"

#include <gdk/gdkx.h>

#include <utility>

namespace wendlow {
namespace {

// The kinds of data a drag of files offers.
constexpr guint kUriTargets = 1;
constexpr guint kTextTargets = 2;

// What the icon shows of a path: the icon of its type, told by its name, or a folder's. The
// file itself is not opened.
GIcon* typeIconOf(const std::string& path) {
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) return g_content_type_get_icon("inode/directory");
    g_autofree char* type = g_content_type_guess(path.c_str(), nullptr, 0, nullptr);
    return g_content_type_get_icon(type);
}

// GTK puts it into a drag icon window of its own; the caller holds the reference.
GtkWidget* dragIcon(const std::vector<std::string>& paths) {
    // A new widget's reference is floating; sinking it makes it a real one, which releaseIcon()
    // later drops.
    GtkWidget* box = GTK_WIDGET(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6)));
    gtk_container_set_border_width(GTK_CONTAINER(box), 4);
    // front() needs at least one path: begin() turns an empty list away before it comes here.
    g_autoptr(GIcon) icon = typeIconOf(paths.front());
    gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_gicon(icon, GTK_ICON_SIZE_DND), FALSE, FALSE, 0);
    g_autofree char* name = g_filename_display_basename(paths.front().c_str());
    // One path is labelled with its own display name; with three, the label holds the number 3
    // beside the first path's icon.
    g_autofree char* text = paths.size() == 1 ? g_strdup(name) : g_strdup_printf("%zu 个项目", paths.size());
    gtk_box_pack_start(GTK_BOX(box), gtk_label_new(text), FALSE, FALSE, 0);
    gtk_widget_show_all(box);
    return box;
}

}  // namespace

GtkFileDragSource::GtkFileDragSource(GtkWidget* widget) : widget_(widget) {
    gtk_widget_add_events(widget_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    g_signal_connect(widget_, "button-press-event", G_CALLBACK(onButtonPress), this);
    g_signal_connect(widget_, "button-release-event", G_CALLBACK(onButtonRelease), this);
    g_signal_connect(widget_, "grab-broken-event", G_CALLBACK(onGrabBroken), this);
    g_signal_connect(widget_, "grab-notify", G_CALLBACK(onGrabNotify), this);
    g_signal_connect(widget_, "focus-out-event", G_CALLBACK(onFocusOut), this);
    g_signal_connect(widget_, "drag-begin", G_CALLBACK(onDragBegin), this);
    g_signal_connect(widget_, "drag-data-get", G_CALLBACK(onDragDataGet), this);
    g_signal_connect(widget_, "drag-end", G_CALLBACK(onDragEnd), this);
    g_signal_connect(widget_, "drag-failed", G_CALLBACK(onDragFailed), this);
}

GtkFileDragSource::~GtkFileDragSource() {
    // The handlers carry this object as their data, so they are disconnected before anything they
    // use is released.
    g_signal_handlers_disconnect_by_data(widget_, this);
    releasePress();
    if (drag_) g_object_unref(drag_);
    releaseIcon();
}

void GtkFileDragSource::releaseIcon() {
    if (!icon_) return;
    // Destroying makes other holders let go of the widget; our own reference keeps the pointer
    // valid until the unref that follows.
    gtk_widget_destroy(icon_);
    g_object_unref(icon_);
    icon_ = nullptr;
}

void GtkFileDragSource::releasePress() {
    if (press_) gdk_event_free(press_);
    press_ = nullptr;
}

gboolean GtkFileDragSource::onButtonPress(GtkWidget*, GdkEventButton* event, GtkFileDragSource* self) {
    // A double click also sends a GDK_2BUTTON_PRESS event; the type check leaves it out, so press_
    // holds a plain press. Returning FALSE lets the widget handle the click as usual.
    if (event->button == GDK_BUTTON_PRIMARY && event->type == GDK_BUTTON_PRESS) {
        self->releasePress();
        // GTK's event is only lent for the length of the handler, hence the copy, which
        // releasePress() frees.
        self->press_ = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
    }
    return FALSE;
}

gboolean GtkFileDragSource::onButtonRelease(GtkWidget*, GdkEventButton* event, GtkFileDragSource* self) {
    if (event->button == GDK_BUTTON_PRIMARY) self->releasePress();
    return FALSE;
}

gboolean GtkFileDragSource::onGrabBroken(GtkWidget*, GdkEvent*, GtkFileDragSource* self) {
    self->releasePress();
    return FALSE;
}

// Another widget's grab (a menu, a dialog) takes the button's release for itself: the press
// is over for the widget, even if the button is still (or again) down.
void GtkFileDragSource::onGrabNotify(GtkWidget*, gboolean wasGrabbed, GtkFileDragSource* self) {
    if (!wasGrabbed) self->releasePress();
}

// A window that takes the keyboard (a file dialog, an alert) takes the release too.
gboolean GtkFileDragSource::onFocusOut(GtkWidget*, GdkEventFocus*, GtkFileDragSource* self) {
    self->releasePress();
    return FALSE;
}

// Any drag from the widget takes the button's release for itself.
void GtkFileDragSource::onDragBegin(GtkWidget*, GdkDragContext*, GtkFileDragSource* self) { self->releasePress(); }

// Asks the device of the stored press for its present button state, so a release that never
// reached the widget's handler is still noticed.
bool GtkFileDragSource::isPrimaryButtonHeld() const {
    if (!press_) return false;
    GdkWindow* window = gtk_widget_get_window(widget_);
    GdkDevice* pointer = gdk_event_get_device(press_);
    if (!window || !pointer) return false;
    GdkModifierType state = static_cast<GdkModifierType>(0);
    gdk_window_get_device_position(window, pointer, nullptr, nullptr, &state);
    return (state & GDK_BUTTON1_MASK) != 0;
}

bool GtkFileDragSource::begin(const std::vector<std::string>& paths, FileDragCompletion completion) {
    if (drag_ || paths.empty() || !isPrimaryButtonHeld()) return false;
    std::vector<std::string> uris;
    for (const std::string& path : paths) {
        g_autofree char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
        if (!uri) return false;
        uris.emplace_back(uri);
    }

    GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_uri_targets(targets, kUriTargets);
    // The paths as text too, as file managers offer them: a text field or an editor takes them.
    gtk_target_list_add_text_targets(targets, kTextTargets);
    // On X11 the grab is taken now; elsewhere (Wayland) the drag needs the press it continues.
    GdkEvent* trigger = GDK_IS_X11_DISPLAY(gtk_widget_get_display(widget_)) ? nullptr : press_;
    GdkDragContext* context =
        gtk_drag_begin_with_coordinates(widget_, targets, GDK_ACTION_COPY, GDK_BUTTON_PRIMARY, trigger, -1, -1);
    gtk_target_list_unref(targets);
    releasePress();
    if (!context) return false;

    drag_ = GDK_DRAG_CONTEXT(g_object_ref(context));
    failed_ = false;
    paths_ = paths;
    uris_ = std::move(uris);
    completion_ = std::move(completion);
    icon_ = dragIcon(paths);
    gtk_drag_set_icon_widget(context, icon_, -8, -8);
    return true;
}

void GtkFileDragSource::onDragDataGet(GtkWidget* widget, GdkDragContext* context, GtkSelectionData* data, guint info,
                                      guint, GtkFileDragSource* self) {
    if (context != self->drag_) return;  // one of WebKit's own drags
    if (info == kTextTargets) {
        std::string text;
        for (const std::string& path : self->paths_) text += (text.empty() ? "" : "\n") + path;
        gtk_selection_data_set_text(data, text.c_str(), gint(text.size()));
    } else {
        std::vector<char*> uris;
        for (std::string& uri : self->uris_) uris.push_back(uri.data());
        uris.push_back(nullptr);
        gtk_selection_data_set_uris(data, uris.data());
    }
    g_signal_stop_emission_by_name(widget, "drag-data-get");
}

// Released over nothing that takes it, or cancelled (Escape, or cancel()): on X11 GTK still
// says the drop succeeded then, so a failure is what tells such an end from a drop.
gboolean GtkFileDragSource::onDragFailed(GtkWidget*, GdkDragContext* context, GtkDragResult, GtkFileDragSource* self) {
    if (context == self->drag_) self->failed_ = true;
    return FALSE;
}

void GtkFileDragSource::cancel() {
    if (drag_) gtk_drag_cancel(drag_);
}

void GtkFileDragSource::onDragEnd(GtkWidget* widget, GdkDragContext* context, GtkFileDragSource* self) {
    if (context != self->drag_) return;
    g_signal_stop_emission_by_name(widget, "drag-end");
    const bool dropped = !self->failed_ && gdk_drag_drop_succeeded(context);
    g_object_unref(self->drag_);
    self->drag_ = nullptr;
    self->releaseIcon();
    self->uris_.clear();
    self->paths_.clear();
    FileDragCompletion completion = std::move(self->completion_);
    self->completion_ = nullptr;
    if (completion) completion(dropped);
}

}  // namespace wendlow
