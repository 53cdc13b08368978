#pragma once

#include <gdk/gdk.h>

#include <optional>

#include "platform/Window.h"

namespace wendlow {

// The frame an X11 window manager puts around a top-level window, as it tells it in the
// window's _NET_FRAME_EXTENTS property (EWMH), in the window's logical pixels (a side that
// is not a whole number of them at a 2x scale counts as the next whole one). Nothing on a
// display that is not X11 (Wayland: the compositor's frame is its own) or before the window
// manager has told it.
std::optional<FrameExtents> toldFrameExtents(GdkWindow* window);

// The property that toldFrameExtents reads: a change of it is a new frame.
bool isFrameExtentsProperty(GdkAtom property);

// Asks the window manager to tell the frame it will give the window, before the window is
// mapped (_NET_REQUEST_FRAME_EXTENTS), where the window manager says it answers that.
// The answer arrives as a change of the property.
void requestFrameExtents(GdkWindow* window);

}  // namespace wendlow
