#pragma once

#include <string>

namespace wendlow {

// True when a posted body can be read as JSON text without losing any of it. JSON-GLib hands
// strings out as C strings, so a string with a NUL, raw or escaped (\u0000), would arrive cut
// short at it: "directory\u0000junk" as "directory". A body with one is no request.
bool isReadableScriptBody(const std::string& bodyJson);

}  // namespace wendlow
