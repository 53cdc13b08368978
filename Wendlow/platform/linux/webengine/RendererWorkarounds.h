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
    // WEBKIT_DISABLE_DMABUF_RENDERER as the user left it; any value, empty included, is theirs.
    std::optional<std::string> dmabufRendererSetting;
    // The WebKitGTK we are built with draws with its DMA-BUF renderer by default (2.42 and later).
    bool dmabufRendererByDefault = true;
};

// An environment variable to set before WebKit starts: name, value.
using EnvironmentSetting = std::pair<std::string, std::string>;

// WebKit bug 261874: on X11 with NVIDIA's proprietary driver, WebKitGTK's DMA-BUF renderer
// (the default since 2.42) can leave the view blank while the page runs. There the renderer is
// turned off, unless the user has decided about it already; WebKit then composites as before
// 2.42. Remove this once the oldest WebKitGTK we support draws on that setup with the DMA-BUF
// renderer (the bug fixed in a release); until then the gate on the version (set by the build
// from the WebKitGTK it finds) keeps it to the versions that have the renderer at all.
std::vector<EnvironmentSetting> rendererWorkarounds(const RendererFacts& facts);

}  // namespace wendlow
