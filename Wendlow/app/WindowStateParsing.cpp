/*
 * Turns the text of a kept width and height into a size, giving one only when both sides pass the
 * same check.
 */
#include "app/WindowState.h"

namespace wendlow {
namespace {

std::optional<int> side(const std::string& text) {
    // Six digits are enough for 100000 and hold the value to 999999 at most, so the sum below
    // cannot overflow an int.
    if (text.empty() || text.size() > 6) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > kLargestKeptSide) return std::nullopt;
    return value;
}

}  // namespace

std::optional<Size> parseKeptSize(const std::string& width, const std::string& height) {
    auto w = side(width);
    auto h = side(height);
    if (!w || !h) return std::nullopt;
    return Size{*w, *h};
}

}  // namespace wendlow
