#pragma once

#include <json-glib/json-glib.h>

#include <memory>
#include <string>

namespace wendlow {

// True when a posted body can be read as JSON text without losing any of it. JSON-GLib hands
// strings out as C strings, so a string with a NUL, raw or escaped (\u0000), would arrive cut
// short at it: "directory\u0000junk" as "directory". A body with one is no request.
bool isReadableScriptBody(const std::string& bodyJson);

using JsonNodePtr = std::unique_ptr<JsonNode, decltype(&json_node_unref)>;

// The one member `name` of a posted body that is a readable JSON object with that member
// alone; nothing for any other body.
JsonNodePtr soleMemberOfScriptBody(const std::string& bodyJson, const char* name);

}  // namespace wendlow
