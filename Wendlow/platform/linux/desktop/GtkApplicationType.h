#pragma once

#include <gtk/gtk.h>

#include <functional>

namespace wendlow {

// What the application's start-up does around GTK's, in this order, once the application
// knows it is the session's instance (it has registered; a launch that hands over to a
// running instance never starts up):
//   beforeToolkit: before GTK is initialised, so before the display is opened;
//   withoutToolkit: when GTK cannot be initialised (no display), instead of GTK's start-up,
//                   which would end the process on the spot; it must not return;
//   afterToolkit: once GTK's own start-up has run.
struct StartupSteps {
    std::function<void()> beforeToolkit;
    std::function<void()> withoutToolkit;
    std::function<void()> afterToolkit;
};

// A GtkApplication that reads the command line as GtkCommandLine.h says and starts up in
// those steps. `steps` must outlive it.
GtkApplication* makeApplication(const char* applicationId, GApplicationFlags flags, StartupSteps& steps);

}  // namespace wendlow
