#pragma once

#include <gtk/gtk.h>

namespace wendlow {

// A menu item of the main menu's menus. Activated through the accessibility tree (as a
// screen reader does), it acts at once, as its key does: GTK's own menu item would first open
// the closed menu it belongs to, and that prints GTK criticals and warnings for an item whose
// menu is not shown.
GtkWidget* makeMenuItem(const char* label);

}  // namespace wendlow
