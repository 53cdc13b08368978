#pragma once

#include <optional>
#include <string>

namespace wendlow {

// A seconds value from an override's text: the whole text must be one floating-point number
// in the C locale's strtod syntax (no leading white space, nothing left over) from 0.05 to
// 600 inclusive; anything else, or no text, gives `fallback`.
double parseDuration(const std::optional<std::string>& text, double fallback);

}  // namespace wendlow
