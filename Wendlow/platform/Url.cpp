#include "platform/Url.h"

#include "platform/GLibHandles.h"

#include <glib.h>

#include <memory>

namespace wendlow {
namespace {

std::optional<std::string> component(const char* text) {
    if (text == nullptr) return std::nullopt;
    return std::string(text);
}

// The user and password are kept apart, nothing is normalised or decoded.
constexpr GUriFlags kParseFlags = static_cast<GUriFlags>(G_URI_FLAGS_HAS_PASSWORD | G_URI_FLAGS_ENCODED);

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    std::string owned(text);
    GLibPtr<GUri> uri(g_uri_parse(owned.c_str(), kParseFlags, nullptr));
    if (!uri) return std::nullopt;

    Url url;
    // GUri reports the scheme in lower case; the scheme is compared as written, so take it
    // from the text itself (GUri has checked that it is a scheme).
    url.scheme_ = owned.substr(0, owned.find(':'));
    url.host_ = component(g_uri_get_host(uri.get()));
    int port = g_uri_get_port(uri.get());
    if (port >= 0) url.port_ = port;
    url.path_ = component(g_uri_get_path(uri.get())).value_or("");
    url.query_ = component(g_uri_get_query(uri.get()));
    url.fragment_ = component(g_uri_get_fragment(uri.get()));
    url.user_ = component(g_uri_get_user(uri.get()));
    url.password_ = component(g_uri_get_password(uri.get()));
    // GLib cannot write back a URI it parsed whose path starts with "//" and that has no
    // host; such a text is no URL this shell deals with.
    if (!url.host_ && url.path_.starts_with("//")) return std::nullopt;
    GLibPtr<char> written(g_uri_to_string(uri.get()));
    if (!written) return std::nullopt;
    url.text_ = written.get();
    // g_uri_to_string writes the lower-case scheme; keep the scheme as written.
    url.text_.replace(0, url.text_.find(':'), *url.scheme_);
    return url;
}

Url Url::appendingPathComponent(std::string_view component) const {
    std::string path = path_;
    if (path.empty() || path.back() != '/') path += '/';
    path.append(component);
    GLibPtr<GUri> uri(g_uri_parse(text_.c_str(), kParseFlags, nullptr));
    GLibPtr<GUri> joined(g_uri_build_with_user(kParseFlags, g_uri_get_scheme(uri.get()), g_uri_get_user(uri.get()),
                                               g_uri_get_password(uri.get()), g_uri_get_auth_params(uri.get()),
                                               g_uri_get_host(uri.get()), g_uri_get_port(uri.get()), path.c_str(),
                                               g_uri_get_query(uri.get()), g_uri_get_fragment(uri.get())));
    GLibPtr<char> text(g_uri_to_string(joined.get()));
    auto result = parse(text.get());
    if (result && scheme_) {
        result->text_.replace(0, result->text_.find(':'), *scheme_);
        result->scheme_ = scheme_;
    }
    return *result;
}

std::optional<std::string> Url::filePath() const {
    if (scheme_ != "file") return std::nullopt;
    GLibPtr<char> path(g_filename_from_uri(text_.c_str(), nullptr, nullptr));
    if (!path) return std::nullopt;
    std::string result = path.get();
    while (result.size() > 1 && result.back() == '/') result.pop_back();
    return result;
}

std::optional<UrlAuthority> UrlAuthority::parse(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    // GLib checks the escapes of the path, query and fragment even when they are not asked
    // for: only the text up to the end of the authority is given to it.
    std::string owned(text);
    if (auto separator = owned.find("://"); separator != std::string::npos) {
        auto end = owned.find_first_of("/?#", separator + 3);
        if (end != std::string::npos) owned.erase(end);
    }
    char* scheme = nullptr;
    char* user = nullptr;
    char* password = nullptr;
    char* host = nullptr;
    int port = -1;
    if (!g_uri_split_with_user(owned.c_str(), kParseFlags, &scheme, &user, &password, nullptr, &host, &port, nullptr,
                               nullptr, nullptr, nullptr))
        return std::nullopt;
    GLibPtr<char> ownedScheme(scheme), ownedUser(user), ownedPassword(password), ownedHost(host);
    if (!scheme) return std::nullopt;  // a relative reference

    UrlAuthority authority;
    authority.scheme = owned.substr(0, owned.find(':'));  // as written; GLib lowers it
    authority.user = component(user);
    authority.password = component(password);
    authority.host = component(host);
    if (port >= 0) authority.port = port;
    return authority;
}

std::optional<std::string_view> pathAsWritten(std::string_view text) {
    auto separator = text.find("://");
    if (separator == std::string_view::npos) return std::nullopt;
    std::string_view rest = text.substr(separator + 3);
    auto pathStart = rest.find_first_of("/?#");
    if (pathStart == std::string_view::npos) return std::string_view();
    rest.remove_prefix(pathStart);
    return rest.substr(0, rest.find_first_of("?#"));
}

}  // namespace wendlow
