#pragma once

#include <gtk/gtk.h>

#include <memory>

namespace wendlow {

// A toplevel window of our own (a dialog): destroyed, then released, when the handle goes.
// The extra reference keeps the pointer valid even when GTK destroys the window first.
struct ToplevelDestroy {
    void operator()(GtkWidget* window) const {
        if (!window) return;
        gtk_widget_destroy(window);
        g_object_unref(window);
    }
};

using ToplevelPtr = std::unique_ptr<GtkWidget, ToplevelDestroy>;

inline ToplevelPtr holdToplevel(GtkWidget* window) {
    if (window) g_object_ref(window);
    return ToplevelPtr(window);
}

}  // namespace wendlow
