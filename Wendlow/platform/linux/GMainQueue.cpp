/*
 * Hands work to the default GLib main context as one-shot sources. Each function is moved to the
 * heap and belongs to its source, which deletes it through the destroy notify whether it ran or
 * was dropped.
 */
#include "platform/linux/GMainQueue.h"

#include <glib.h>

#include <cmath>
#include <limits>

namespace wendlow {
namespace {

gboolean runOnce(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void deleteWork(gpointer data) { delete static_cast<std::function<void()>*>(data); }

guint toTimeoutMilliseconds(double seconds) {
    if (!(seconds > 0)) return 0;  // also NaN
    // Rounds up so that a timer never fires early: 0.0004 seconds becomes 1 millisecond, not 0.
    // Values too large for a guint are capped, as converting them would be undefined.
    double milliseconds = std::ceil(seconds * 1000.0);
    if (milliseconds >= static_cast<double>(std::numeric_limits<guint>::max())) {
        return std::numeric_limits<guint>::max();
    }
    return static_cast<guint>(milliseconds);
}

}  // namespace

void GMainQueue::post(std::function<void()> work) {
    g_idle_add_full(G_PRIORITY_DEFAULT, runOnce, new std::function<void()>(std::move(work)), deleteWork);
}

void GMainQueue::after(double seconds, std::function<void()> work) {
    g_timeout_add_full(G_PRIORITY_DEFAULT, toTimeoutMilliseconds(seconds), runOnce,
                       new std::function<void()>(std::move(work)), deleteWork);
}

}  // namespace wendlow
