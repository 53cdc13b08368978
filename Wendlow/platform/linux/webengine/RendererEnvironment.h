#pragma once

#include <vector>

#include "platform/linux/webengine/RendererWorkarounds.h"

namespace wendlow {

// Looks at the display GTK opened and at the graphics drivers (NVIDIA's, the render nodes'): the environment variables
// of rendererWorkarounds for this machine. Set them for the web engine after gtk_init and before WebKit starts (the
// first web context): WebKit reads them then, and its web processes inherit them; they are WebKit's, not the
// application's, and the server does not get them.
std::vector<EnvironmentSetting> rendererWorkaroundsForThisMachine();

// The variables of toolkitRendererWorkarounds for this machine: set them for the shell before
// GTK is initialised (GDK reads them as it opens the display); the server does not get them.
std::vector<EnvironmentSetting> toolkitRendererWorkaroundsForThisMachine();

}  // namespace wendlow
