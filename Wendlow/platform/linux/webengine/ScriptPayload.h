#pragma once

#include <glib.h>

#include <optional>
#include <string>

namespace wendlow {

// A JavaScript expression that builds the value `json` denotes out of literals alone:
// object and array literals, numbers, true, false and null written in place, and each
// string added to `arguments` (a{sv}) under a name of its own that the expression uses.
// GVariant carries strings exactly but no null, and nothing in the expression calls a
// function the page could have replaced, as JSON.parse would. Nothing when `json` is not
// JSON.
std::optional<std::string> payloadExpression(const std::string& json, GVariantBuilder& arguments);

}  // namespace wendlow
