#pragma once

#include <json-glib/json-glib.h>

#include <optional>
#include <string>

namespace wendlow {

// The JSON text of the details the page's events carry, built member by member.

// Adds member `name`: the text, or null when there is none.
void addTextOrNull(JsonBuilder* builder, const char* name, const std::optional<std::string>& text);

// The text of what `builder` has built.
std::string builtJsonText(JsonBuilder* builder);

}  // namespace wendlow
