#pragma once

#include <optional>

#include "platform/Window.h"

namespace wendlow {

// The window's opening size and its minimum, fitted to the screen's work area.
struct WindowFit {
    Size content;  // the content area the window opens with
    Size minimum;  // the smallest whole window the user can make it
};

// Each side of the content area is the wanted one, or less where the work area leaves less
// room beside the window's own parts (`frameExtra`: the whole window less its content); each
// side of the minimum is the wanted one, or the work area's where that is smaller. Without
// a known work area, both are as wanted. A content side is never less than one.
WindowFit fitWindow(Size wantedContent, Size wantedMinimum, Size frameExtra, std::optional<Size> workArea);

}  // namespace wendlow
