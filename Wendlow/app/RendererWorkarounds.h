#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace wendlow {

// What decides how WebKitGTK may draw on this machine.
struct RendererFacts {
    bool x11Display = false;     // GTK opened an X11 display (XWayland included), not a Wayland one
    bool nvidiaDriver = false;   // NVIDIA's proprietary kernel driver is loaded
    // WEBKIT_DISABLE_DMABUF_RENDERER as the user left it; any value, empty included, is theirs.
    std::optional<std::string> dmabufRendererSetting;
};

// An environment variable to set before WebKit starts: name, value.
using EnvironmentSetting = std::pair<std::string, std::string>;

// On X11 with the NVIDIA driver, WebKitGTK's DMA-BUF renderer shows a blank view: there
// the renderer is turned off, unless the user has decided about it already.
std::vector<EnvironmentSetting> rendererWorkarounds(const RendererFacts& facts);

}  // namespace wendlow
