#include "platform/linux/desktop/DisplayLoss.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif
#include <unistd.h>

#include <cstdio>
#include <utility>

namespace wendlow {
namespace {

std::function<void()>& stopOnLoss() {
    static auto* stop = new std::function<void()>;
    return *stop;
}

#ifdef GDK_WINDOWING_X11
// Xlib calls it once the connection is broken, and ends the process if it returns: it never
// does. Nothing may use the display any more, nor run the main loop, whose sources would.
int onDisplayLost(Display*) {
    static const char message[] = "wendlow: the display is gone; stopping the server\n";
    [[maybe_unused]] ssize_t written = write(STDERR_FILENO, message, sizeof message - 1);
    if (auto stop = std::exchange(stopOnLoss(), nullptr)) stop();
    _exit(1);
}
#endif

}  // namespace

void stopBeforeEndingOnDisplayLoss(std::function<void()> stop) {
#ifdef GDK_WINDOWING_X11
    // GDK sets its own handler, which ends the process on the spot, when its X11 display
    // class is first made: in gtk_init, once the connection is open and before GDK's first
    // requests on it. Made here, first, that class leaves the handler set below in place
    // from the connection's first moment on. (It stays made: GDK never lets go of it.)
    g_type_class_ref(GDK_TYPE_X11_DISPLAY);
    stopOnLoss() = std::move(stop);
    XSetIOErrorHandler(onDisplayLost);
#else
    (void)stop;
#endif
}

}  // namespace wendlow
