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
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
    stopOnLoss() = std::move(stop);
    XSetIOErrorHandler(onDisplayLost);
#else
    (void)stop;
#endif
}

}  // namespace wendlow
