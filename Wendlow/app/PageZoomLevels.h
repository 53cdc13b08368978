#pragma once

#include <iterator>
#include <optional>
#include <string>

namespace wendlow {

// The page's zoom levels, the steps browsers use: 30 % to 300 %, 100 % among them.
inline constexpr double kPageZoomLevels[] = {0.3, 0.5, 0.67, 0.8, 0.9, 1.0, 1.1, 1.2, 1.33, 1.5, 1.7, 2.0, 2.4, 3.0};
inline constexpr double kSmallestPageZoom = kPageZoomLevels[0];
inline constexpr double kLargestPageZoom = kPageZoomLevels[std::size(kPageZoomLevels) - 1];

// The next step up from `level` (a level between steps goes to the step above it); the
// largest stays.
double zoomedIn(double level);
// The next step down; the smallest stays.
double zoomedOut(double level);

// A kept level as text, and back: nothing for text that is not a number from the smallest
// to the largest level.
std::string pageZoomText(double level);
std::optional<double> parsePageZoom(const std::string& text);

}  // namespace wendlow
