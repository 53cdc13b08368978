/*
 * Gathers facts about the display, driver and WebKit version, and sets the workarounds chosen from
 * them in this process's environment. The default display must be open by then, or x11Display is
 * false.
 */
#include "RendererEnvironment.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/linux/RendererWorkarounds.h"

namespace wendlow {
namespace {

bool nvidiaDriverLoaded() {
    return g_file_test("/sys/module/nvidia", G_FILE_TEST_IS_DIR) ||
           g_file_test("/proc/driver/nvidia/version", G_FILE_TEST_EXISTS);
}

RendererFacts rendererFacts() {
    RendererFacts facts;
    GdkDisplay* display = gdk_display_get_default();
    facts.x11Display = display && GDK_IS_X11_DISPLAY(display);
    facts.nvidiaDriver = nvidiaDriverLoaded();
    // True from 2.42 on: 2.41 fails the minor test, while 3.0 passes on its major number.
    facts.dmabufRendererByDefault =
        webkit_get_major_version() > 2 || (webkit_get_major_version() == 2 && webkit_get_minor_version() >= 42);
    if (const char* setting = g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER")) facts.dmabufRendererSetting = setting;
    return facts;
}

}  // namespace

void applyRendererWorkarounds() {
    // TRUE replaces a value that is already set.
    for (const auto& [name, value] : rendererWorkarounds(rendererFacts())) g_setenv(name.c_str(), value.c_str(), TRUE);
}

}  // namespace wendlow
