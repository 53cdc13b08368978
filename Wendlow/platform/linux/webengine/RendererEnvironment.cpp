/*
 * Gathers facts about the display and the graphics driver and passes them to rendererWorkarounds,
 * which decides; the environment is read here but not changed.
 */
#include "platform/linux/webengine/RendererEnvironment.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "platform/linux/webengine/RendererWorkarounds.h"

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
    facts.dmabufRendererByDefault = WENDLOW_WEBKIT_HAS_DMABUF_RENDERER;
    // g_getenv returns null only for an unset variable, so one set to nothing is stored as an
    // empty string and still counts as present.
    if (const char* setting = g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER")) facts.dmabufRendererSetting = setting;
    return facts;
}

}  // namespace

std::vector<EnvironmentSetting> rendererWorkaroundsForThisMachine() { return rendererWorkarounds(rendererFacts()); }

}  // namespace wendlow
