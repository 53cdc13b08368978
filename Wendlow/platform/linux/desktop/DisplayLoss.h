#pragma once

#include <functional>

namespace wendlow {

// The loss of the X display. GDK's own answer to it ends the process at once, with status 1,
// from inside whatever X call noticed it: the server would be left to its guard, running for
// up to the grace period after the application has ended. Instead, the given stop runs
// first, on the main thread, without the event loop and without touching the display (it
// must block until the stop is done, and may end the process itself, with status 1), and
// only then does the process end, with status 1.
// Installed once, before GTK opens the display: a loss while GTK opens it (in gtk_init) is
// one like any other. Only X11 connections can be lost so; on another display it is never
// called.
void stopBeforeEndingOnDisplayLoss(std::function<void()> stop);

}  // namespace wendlow
