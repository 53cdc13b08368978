#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "platform/WebView.h"

namespace wendlow {

// Drags of local files out of a widget (the web view), to copy into other applications.
//   - The primary button counts as held from its press on the widget until its release,
//     the start of any drag from the widget, a broken grab, another widget's grab (a menu, a
//     dialog) or the loss of the keyboard focus, and only while the pointer still reports it
//     down.
//   - A drag offers the files as text/uri-list, and where the desktop's file-transfer
//     portal is there, as its application/vnd.portal.filetransfer and
//     application/vnd.portal.files too, so that sandboxed applications can open them (GTK's
//     URI targets do both), and their paths as text, a line each; the copy action only.
//   - It counts as dropped only when a target took it: released over nothing, refused or
//     cancelled, it did not drop (GTK on X11 says it succeeded then too).
//   - Its icon shows the file's type icon and name, or for several the icon of the first
//     and how many there are.
class GtkFileDragSource {
public:
    explicit GtkFileDragSource(GtkWidget* widget);
    ~GtkFileDragSource();
    GtkFileDragSource(const GtkFileDragSource&) = delete;
    GtkFileDragSource& operator=(const GtkFileDragSource&) = delete;

    bool isPrimaryButtonHeld() const;
    bool begin(const std::vector<std::string>& paths, FileDragCompletion completion);
    // Ends a drag that runs, as cancelled: nothing is dropped.
    void cancel();

private:
    static gboolean onButtonPress(GtkWidget* widget, GdkEventButton* event, GtkFileDragSource* self);
    static gboolean onButtonRelease(GtkWidget* widget, GdkEventButton* event, GtkFileDragSource* self);
    static gboolean onGrabBroken(GtkWidget* widget, GdkEvent* event, GtkFileDragSource* self);
    static void onGrabNotify(GtkWidget* widget, gboolean wasGrabbed, GtkFileDragSource* self);
    static gboolean onFocusOut(GtkWidget* widget, GdkEventFocus* event, GtkFileDragSource* self);
    static void onDragBegin(GtkWidget* widget, GdkDragContext* context, GtkFileDragSource* self);
    static void onDragDataGet(GtkWidget* widget, GdkDragContext* context, GtkSelectionData* data, guint info,
                              guint time, GtkFileDragSource* self);
    static void onDragEnd(GtkWidget* widget, GdkDragContext* context, GtkFileDragSource* self);
    static gboolean onDragFailed(GtkWidget* widget, GdkDragContext* context, GtkDragResult result,
                                 GtkFileDragSource* self);
    void releasePress();
    void releaseIcon();

    GtkWidget* widget_;
    GdkEvent* press_ = nullptr;       // the primary button's press, while it counts as held
    GdkDragContext* drag_ = nullptr;  // ours, while it runs (referenced)
    GtkWidget* icon_ = nullptr;       // the drag's icon, referenced
    std::vector<std::string> uris_;
    std::vector<std::string> paths_;  // the same, as text
    bool failed_ = false;             // the drag ended without a drop a target took
    FileDragCompletion completion_;
};

}  // namespace wendlow
