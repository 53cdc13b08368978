#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace wendlow {

// What decides how WebKitGTK may draw on this machine.
struct RendererFacts {
    bool x11Display = false;    // GTK opened an X11 display (XWayland included), not a Wayland one
    bool nvidiaDriver = false;  // NVIDIA's proprietary kernel driver is loaded
    // The kernel drivers of the DRM render nodes this process can open (/dev/dri/renderD*), in
    // their order; none: there is no render node to draw with (a container, most VMs).
    std::vector<std::string> renderNodeDrivers;
    // WEBKIT_DISABLE_DMABUF_RENDERER as the user left it; any value, empty included, is theirs.
    std::optional<std::string> dmabufRendererSetting;
    // The WebKitGTK we are built with draws with its DMA-BUF renderer by default (2.42 and later).
    bool dmabufRendererByDefault = true;
    // GDK_GL as the user left it; any value, empty included, is theirs.
    std::optional<std::string> gdkGlSetting = std::nullopt;
};

// An environment variable to set before WebKit starts: name, value.
using EnvironmentSetting = std::pair<std::string, std::string>;

// The machine draws in software alone: it has no render node, or only render nodes of virtual
// or display-only drivers (VMs' and servers' 2D chips, the firmware's frame buffer), so that
// Mesa draws with its software renderer (llvmpipe).
bool rendersInSoftwareOnly(const RendererFacts& facts);

// WebKitGTK's DMA-BUF renderer (the default since 2.42) misdraws on two kinds of machine, and
// there it is turned off, unless the user has decided about it already; WebKit then
// composites as before 2.42:
//   - on X11 with NVIDIA's proprietary driver it can leave the view blank while the page runs
//     (WebKit bug 261874);
//   - where the rendering is software only, parts of the page that another window covered
//     stay unpainted once it has gone (the WebKitGTK maintainers recommend the variable there).
// Remove each once the oldest WebKitGTK we support draws on that setup with the DMA-BUF
// renderer; until then the gate on the version (set by the build from the WebKitGTK it finds)
// keeps it to the versions that have the renderer at all. A machine with a GPU of its own
// (AMD, Intel) keeps WebKit's defaults.
std::vector<EnvironmentSetting> rendererWorkarounds(const RendererFacts& facts);

// GDK 3 probes GL (GLX, through Mesa) as it opens an X display. Where the machine renders in
// software alone, nothing of the shell draws with GL (the web view composites without the
// DMA-BUF renderer there, above), so the probe only loads Mesa's software renderer, and a
// display that goes away during the probe crashes the process inside Mesa. There GDK's GL is
// turned off (GDK_GL=disable) for the shell alone, before GTK opens the display, unless the
// user has set GDK_GL. Only the render nodes count: the display is not open yet.
std::vector<EnvironmentSetting> toolkitRendererWorkarounds(const RendererFacts& facts);

}  // namespace wendlow
