#pragma once

#include <optional>
#include <string_view>

#include "platform/Url.h"

namespace wendlow {

// The URL the server announces it listens on, if it is one the shell accepts:
// exactly "http", host "127.0.0.1", an explicit port, the path "/", and nothing else.
std::optional<Url> acceptAnnouncedUrl(std::string_view text);

// Removes white space and line breaks from both ends of UTF-8 text: Unicode space, line and
// paragraph separators, tab, line feed, vertical tab, form feed, carriage return, U+0085.
std::string_view trimWhitespaceAndNewlines(std::string_view text);

// A line decoded as UTF-8: the line itself when it is valid, otherwise the empty text.
std::string_view decodeLine(std::string_view bytes);

}  // namespace wendlow
