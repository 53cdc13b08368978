#pragma once

#include <glib-object.h>
#include <gtk/gtk.h>

#include <memory>

namespace wendlow {

// One owned reference to a GObject, released with g_object_unref.
struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object) g_object_unref(object);
    }
};

template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes over a reference the caller already owns (a "transfer full" result).
template <typename T>
GObjectPtr<T> adoptObject(T* object) {
    return GObjectPtr<T>(object);
}

// Takes a reference of our own; a floating reference (a fresh widget) is sunk.
template <typename T>
GObjectPtr<T> retainObject(T* object) {
    if (object) g_object_ref_sink(object);
    return GObjectPtr<T>(object);
}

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
