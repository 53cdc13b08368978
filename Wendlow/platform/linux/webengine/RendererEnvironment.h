#pragma once

namespace wendlow {

// Looks at the display GTK opened and at the graphics driver, and sets the environment
// variables of rendererWorkarounds. Call it after gtk_init and before WebKit starts (the
// first web context): WebKit reads them then, and its web processes inherit them.
void applyRendererWorkarounds();

}  // namespace wendlow
