#pragma once

#include <optional>

#include "platform/Window.h"

namespace wendlow {

// The window's size and its minimum, fitted to the screen's work area.
struct WindowFit {
    Size content;  // the content area the window is to have
    Size minimum;  // the smallest the user can make the window, its own bars included
                   // and the window manager's frame not
};

// What the work area leaves for the window is the work area less the window manager's frame
// (`frame`, zero until the window manager has told it).
//   - The minimum is `wantedMinimum`, which counts the frame, less the frame; where that is
//     more than the work area leaves, what it leaves. Each side is at least one.
//   - The content area is `wantedContent`, at least what the minimum takes beside the window's
//     own bars (`bars`: the window less its content area), and at most what the work area
//     leaves beside them. Each side is at least one.
// Without a known work area, only the frame and the minimum count.
WindowFit fitWindow(Size wantedContent, Size wantedMinimum, Size bars, FrameExtents frame,
                    std::optional<Size> workArea);

}  // namespace wendlow
