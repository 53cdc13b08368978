/*
 * Gathers facts about the machine from sysfs, /proc, /dev/dri, GDK and the environment, and hands
 * them to the decision functions, which answer with the variables to set. Nothing is set here;
 * that is left to the caller. The toolkit entry point asks nothing of the display, so it can run
 * before one is open, while the renderer one looks at the display already opened.
 */
#include "platform/linux/webengine/RendererEnvironment.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/linux/webengine/RendererWorkarounds.h"

namespace wendlow {
namespace {

bool nvidiaDriverLoaded() {
    return g_file_test("/sys/module/nvidia", G_FILE_TEST_IS_DIR) ||
           g_file_test("/proc/driver/nvidia/version", G_FILE_TEST_EXISTS);
}

// The kernel driver of each render node this process may open, by the node's name.
std::vector<std::string> renderNodeDrivers() {
    std::vector<std::string> drivers;
    g_autoptr(GDir) nodes = g_dir_open("/dev/dri", 0, nullptr);
    // Without /dev/dri the list stays empty, which the decision functions read as drawing in
    // software alone.
    if (!nodes) return drivers;
    std::vector<std::string> names;
    while (const char* name = g_dir_read_name(nodes))
        if (g_str_has_prefix(name, "renderD")) names.emplace_back(name);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        g_autofree char* node = g_build_filename("/dev/dri", name.c_str(), nullptr);
        if (access(node, R_OK | W_OK) != 0) continue;  // Mesa could not draw with it either
        g_autofree char* link = g_build_filename("/sys/class/drm", name.c_str(), "device", "driver", nullptr);
        g_autofree char* target = g_file_read_link(link, nullptr);
        // A node whose driver link cannot be read still gets an entry, so the list is not taken
        // for one without render nodes.
        g_autofree char* driver = target ? g_path_get_basename(target) : g_strdup("");
        drivers.emplace_back(driver);
    }
    return drivers;
}

RendererFacts rendererFacts() {
    RendererFacts facts;
    GdkDisplay* display = gdk_display_get_default();
    facts.x11Display = display && GDK_IS_X11_DISPLAY(display);
    facts.nvidiaDriver = nvidiaDriverLoaded();
    facts.renderNodeDrivers = renderNodeDrivers();
    facts.dmabufRendererByDefault = WENDLOW_WEBKIT_HAS_DMABUF_RENDERER;
    if (const char* setting = g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER")) facts.dmabufRendererSetting = setting;
    return facts;
}

}  // namespace

std::vector<EnvironmentSetting> rendererWorkaroundsForThisMachine() { return rendererWorkarounds(rendererFacts()); }

std::vector<EnvironmentSetting> toolkitRendererWorkaroundsForThisMachine() {
    // The display and NVIDIA facts keep their defaults, as toolkitRendererWorkarounds reads only
    // the nodes and the GDK_GL setting.
    RendererFacts facts;
    facts.renderNodeDrivers = renderNodeDrivers();
    if (const char* setting = g_getenv("GDK_GL")) facts.gdkGlSetting = setting;
    return toolkitRendererWorkarounds(facts);
}

}  // namespace wendlow
