/*
 * Tells from a response's Content-Disposition header whether it is to be saved: one function
 * fetches the header, the other judges its type.
 */
#include "platform/linux/webengine/ResponseDisposition.h"

#include <libsoup/soup.h>

namespace wendlow {

bool dispositionIsAttachment(std::string_view value) {
    std::string_view type = value.substr(0, value.find(';'));
    constexpr std::string_view kWhitespace = " \t";
    auto first = type.find_first_not_of(kWhitespace);
    if (first == std::string_view::npos) return false;
    type = type.substr(first, type.find_last_not_of(kWhitespace) - first + 1);
    // The size is tested as well because the comparison stops after six characters and would take
    // a longer type such as inlinex for inline.
    return !(type.size() == 6 && g_ascii_strncasecmp(type.data(), "inline", 6) == 0);
}

bool responseIsAttachment(WebKitURIResponse* response) {
    SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
    if (!headers) return false;
    const char* value = soup_message_headers_get_list(headers, "Content-Disposition");
    return value && dispositionIsAttachment(value);
}

}  // namespace wendlow
