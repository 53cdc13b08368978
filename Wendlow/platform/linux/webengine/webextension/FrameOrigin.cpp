/*
 * Reduces a URL or serialised origin to scheme, host and port, giving the empty origin for
 * whatever does not parse or has an unlisted scheme.
 */
#include "FrameOrigin.h"

#include <glib.h>

#include <string_view>

namespace wendlow {
namespace {

int defaultPort(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    // Doubles as the mark of a scheme that gets no network origin.
    return -1;
}

FrameOrigin originOf(const char* uri, bool insideBlob) {
    if (!uri) return {};
    g_autoptr(GUri) parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
    if (!parsed) return {};
    g_autofree char* scheme = g_ascii_strdown(g_uri_get_scheme(parsed), -1);
    std::string_view name = scheme;

    if (name == "blob") return insideBlob ? FrameOrigin{} : originOf(g_uri_get_path(parsed), true);
    if (name == "file") return {"file", "", 0};
    if (defaultPort(name) < 0) return {};

    const char* host = g_uri_get_host(parsed);
    if (!host || !*host) return {};
    g_autofree char* lowered = g_ascii_strdown(host, -1);
    std::string hostText = lowered;
    // GUri returns IPv6 hosts without brackets, so ::1 becomes [::1].
    if (hostText.find(':') != std::string::npos) hostText = "[" + hostText + "]";
    int port = g_uri_get_port(parsed);
    if (port == defaultPort(name) || port < 0) port = 0;
    return {std::string(name), hostText, port};
}

}  // namespace

FrameOrigin frameOriginOf(const char* uri) { return originOf(uri, false); }

}  // namespace wendlow
