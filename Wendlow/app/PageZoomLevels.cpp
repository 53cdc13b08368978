/*
 * Steps through the ascending level table with a small tolerance, and converts a level to text and
 * back under the same tolerance.
 */
#include "app/PageZoomLevels.h"

#include <charconv>
#include <cmath>
#include <iterator>

namespace wendlow {
namespace {

// Levels this close count as the same step (kept text has two decimals).
constexpr double kSameLevel = 0.005;

}  // namespace

// Without the tolerance, a level slightly under a step would move only to that step: 1.329 goes to
// 1.5, not 1.33.
double zoomedIn(double level) {
    for (double step : kPageZoomLevels)
        if (step > level + kSameLevel) return step;
    return kLargestPageZoom;
}

double zoomedOut(double level) {
    for (auto step = std::rbegin(kPageZoomLevels); step != std::rend(kPageZoomLevels); ++step)
        if (*step < level - kSameLevel) return *step;
    return kSmallestPageZoom;
}

std::string pageZoomText(double level) {
    char text[32];
    auto result = std::to_chars(text, text + sizeof text, level, std::chars_format::fixed, 2);
    // to_chars writes no terminating zero, so result.ptr marks the end.
    return std::string(text, result.ptr);
}

std::optional<double> parsePageZoom(const std::string& text) {
    double level = 0;
    const char* end = text.data() + text.size();
    auto result = std::from_chars(text.data(), end, level, std::chars_format::fixed);
    // from_chars accepts "nan", which would pass both range comparisons below; the pointer test
    // refuses trailing characters, as in "1.5x".
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(level)) return std::nullopt;
    if (level < kSmallestPageZoom - kSameLevel || level > kLargestPageZoom + kSameLevel) return std::nullopt;
    return level;
}

}  // namespace wendlow
