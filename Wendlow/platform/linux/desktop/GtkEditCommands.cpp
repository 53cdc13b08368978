/*
 * Routes a menu's edit action to the focused widget by its kind: web view, editable or text view.
 * sendEditAction tests the kinds in that order, and the first match decides the result. A false
 * return means that nothing was done.
 */
#include "platform/linux/desktop/GtkEditCommands.h"

#include "platform/linux/webengine/WebEngine.h"

namespace wendlow {

namespace {

// The clipboard action signals GtkEntry, GtkTextView and GtkLabel share.
const char* clipboardSignal(MenuAction action) {
    switch (action) {
    case MenuAction::Cut: return "cut-clipboard";
    case MenuAction::Copy: return "copy-clipboard";
    case MenuAction::Paste: return "paste-clipboard";
    default: return nullptr;
    }
}

bool sendToEditable(GtkEditable* editable, MenuAction action) {
    switch (action) {
    case MenuAction::Cut: gtk_editable_cut_clipboard(editable); return true;
    case MenuAction::Copy: gtk_editable_copy_clipboard(editable); return true;
    case MenuAction::Paste: gtk_editable_paste_clipboard(editable); return true;
    // An end position of -1 stands for the end of the text.
    case MenuAction::SelectAll: gtk_editable_select_region(editable, 0, -1); return true;
    default: return false;  // GTK 3 entries keep no undo history
    }
}

bool sendToTextView(GtkTextView* view, MenuAction action) {
    if (action == MenuAction::SelectAll) {
        // Handled ahead of clipboardSignal, which has no name for this action. The signal's
        // argument is TRUE to select and FALSE to unselect.
        g_signal_emit_by_name(view, "select-all", TRUE);
        return true;
    }
    const char* signal = clipboardSignal(action);
    if (!signal) return false;  // GTK 3 text views keep no undo history
    g_signal_emit_by_name(view, signal);
    return true;
}

}  // namespace

bool sendEditAction(GtkWidget* focus, MenuAction action) {
    if (!focus) return false;
    // Without a loaded engine the widget cannot be one of its web views, and the test falls
    // through to the GTK kinds.
    if (WebEngine* engine = loadedWebEngine(); engine && engine->isWebView(focus)) {
        return engine->executeEditAction(focus, action);
    }
    if (GTK_IS_EDITABLE(focus)) return sendToEditable(GTK_EDITABLE(focus), action);
    if (GTK_IS_TEXT_VIEW(focus)) return sendToTextView(GTK_TEXT_VIEW(focus), action);
    return false;
}

}  // namespace wendlow
