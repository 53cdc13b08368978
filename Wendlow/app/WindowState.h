#pragma once

#include <optional>
#include <string>

#include "platform/Window.h"

namespace wendlow {

// What the state file keeps of the window.
struct KeptWindow {
    std::optional<Size> content;  // the content area's size when it was not maximized
    bool maximized = false;
};

// The largest side a kept size may have.
inline constexpr int kLargestKeptSide = 100000;

// A kept width and height: whole numbers of 1 to kLargestKeptSide, in decimal digits alone;
// nothing for anything else (missing, out of range, garbage).
std::optional<Size> parseKeptSize(const std::string& width, const std::string& height);

}  // namespace wendlow
