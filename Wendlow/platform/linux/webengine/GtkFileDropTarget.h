#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "platform/WebView.h"

namespace wendlow {

// Drops from other applications onto a WebKitWebView, seen before WebKit's own handling.
//   - While the delegate refuses drops, WebKit sees nothing of a drag: the pointer shows
//     that it cannot be dropped, and a drop is answered as failed.
//   - Otherwise WebKit handles the drag as always (the page's drag events, text into a text
//     field), and the drop is told to the delegate too, with the URIs the drag offered as
//     text/uri-list (read from the data WebKit asks for) and the position in CSS pixels.
//   - A drop that offers local files never goes into a text field or editable element it
//     lands on, nor is loaded: WebKit's own answer to it is cancelled (a script in a world of
//     its own calls preventDefault on the drop event, before the page's listeners, which all
//     still hear it). A drop of text or of links only lands as text where it is dropped.
//   - The load WebKit starts for a dropped file or link is refused, whatever it names and
//     however it was offered (text/uri-list, _NETSCAPE_URL, text): from a drop WebKit
//     performs until the user next presses a key or a button in the view, every navigation
//     that no user's gesture started (WebKit's load of the drop is one) counts as the drop's.
class GtkFileDropTarget {
public:
    explicit GtkFileDropTarget(WebKitWebView* view);
    ~GtkFileDropTarget();
    GtkFileDropTarget(const GtkFileDropTarget&) = delete;
    GtkFileDropTarget& operator=(const GtkFileDropTarget&) = delete;

    void setDelegate(FileDropDelegate* delegate) { delegate_ = delegate; }
    bool isDropNavigation(WebKitNavigationAction* action) const;

private:
    static gboolean onDragMotion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                 GtkFileDropTarget* self);
    static gboolean onDragDrop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                               GtkFileDropTarget* self);
    static void onDragDataReceived(GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* data,
                                   guint info, guint time, GtkFileDropTarget* self);
    static gboolean onUserInput(GtkWidget* widget, GdkEvent* event, GtkFileDropTarget* self);

    void startDrag(GdkDragContext* context);
    bool isCurrent(GdkDragContext* context);
    void deliver();

    WebKitWebView* view_;
    FileDropDelegate* delegate_ = nullptr;
    GWeakRef context_;  // the drag whose URIs are held
    bool offersUris_ = false;
    bool urisReceived_ = false;
    bool dropPending_ = false;  // dropped before its URIs had arrived
    FileDrop drop_;
    bool dropMayNavigate_ = false;  // WebKit performed a drop, and no user's input has come since
};

}  // namespace wendlow
