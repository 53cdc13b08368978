#include "LinuxPlatform.h"

#include <gtk/gtk.h>

#include "ApplicationId.h"
#include "RendererEnvironment.h"

namespace wendlow {

// The desktop id names the program (the Wayland app id and the web view's data directories,
// ~/.local/share/<id> and ~/.cache/<id>), the X11 window class and the windows' icon,
// whatever the executable is called. The renderer is chosen once the display is open and
// before WebKit starts.
LinuxPlatform::GtkInitialised::GtkInitialised(int& argc, char**& argv) {
    g_set_prgname(kApplicationId);
    gtk_init(&argc, &argv);
    gdk_set_program_class(kApplicationId);  // gtk_init sets it from the program name, capitalised
    gtk_window_set_default_icon_name(kApplicationId);
    applyRendererWorkarounds();
    // Pango reads the font configuration in a thread of its own once the font map exists.
    // Made now, that reading runs while the web engine loads, instead of holding up the
    // first measurement of text (the menu bar's height) for some 30 ms.
    pango_cairo_font_map_get_default();
}

LinuxPlatform::LinuxPlatform(int& argc, char**& argv, GtkWebViewOptions webViewOptions)
    : gtk_(argc, argv),
      processes_(mainQueue_, PosixProcesses::forTheShell()),
      http_(mainQueue_),
      application_(mainQueue_, kApplicationId),
      toolkit_(application_, webViewOptions) {}

Platform LinuxPlatform::platform() {
    return Platform{application_, mainQueue_, environment_, fileSystem_, bundle_, processes_, http_, toolkit_};
}

}  // namespace wendlow
