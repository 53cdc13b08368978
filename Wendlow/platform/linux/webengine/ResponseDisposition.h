#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

namespace wendlow {

// A Content-Disposition header's value asks for the response to be saved rather than shown:
// its disposition type is "attachment" or any other type but "inline" (RFC 6266, 4.2:
// unknown types are handled as "attachment"), in any letter case. No type at all (an empty
// value) asks for nothing.
bool dispositionIsAttachment(std::string_view contentDisposition);

// The response carries such a header (a response without HTTP headers, data: say, does not).
bool responseIsAttachment(WebKitURIResponse* response);

}  // namespace wendlow
