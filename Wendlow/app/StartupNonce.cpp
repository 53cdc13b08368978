/*
 * Copies GLib's random UUID one character at a time, leaving out the hyphens.
 */
#include "app/StartupNonce.h"

#include <glib.h>

#include "platform/GLibHandles.h"

#include <algorithm>
#include <cctype>

namespace wendlow {

std::string makeStartupNonce() {
    GLibPtr<char> uuid(g_uuid_string_random());
    std::string nonce;
    for (const char* c = uuid.get(); *c != '\0'; ++c) {
        if (*c == '-') continue;
        // The cast matters because tolower is undefined for negative char values.
        nonce += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    }
    return nonce;
}

}  // namespace wendlow
