#include "app/StartupNonce.h"

#include <glib.h>

#include <algorithm>
#include <cctype>

namespace wendlow {

std::string makeStartupNonce() {
    gchar* uuid = g_uuid_string_random();
    std::string nonce;
    for (const char* c = uuid; *c != '\0'; ++c) {
        if (*c == '-') continue;
        nonce += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    }
    g_free(uuid);
    return nonce;
}

}  // namespace wendlow
