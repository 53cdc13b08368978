#pragma once

#include <gtk/gtk.h>

#include "platform/Menus.h"

namespace wendlow {

// Sends an edit action (undo, redo, cut, copy, paste, select all) to the widget that has
// the keyboard focus: the page's editing commands for a web view, the clipboard of a text
// entry or text view. Returns false when the widget takes no such action.
bool sendEditAction(GtkWidget* focus, MenuAction action);

}  // namespace wendlow
