/*
 * Decides whether a navigation is allowed, cancelled or may only become a download. Nothing is
 * allowed until there is an endpoint to compare with.
 */
#include "bridge/NavigationPolicy.h"

#include <string_view>

namespace wendlow {
namespace {

constexpr std::string_view kBlobScheme = "blob:";
constexpr std::string_view kDataScheme = "data:";

bool startsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

NavigationPolicy navigationPolicy(const std::optional<std::string>& target, const std::optional<Url>& endpoint) {
    if (!target) return NavigationPolicy::Cancel;
    if (!endpoint) return NavigationPolicy::Cancel;
    // Data and blob targets are settled before the authority is parsed, since the "http" rule
    // below would cancel them.
    if (startsWith(*target, kDataScheme)) return NavigationPolicy::DownloadOnly;
    if (startsWith(*target, kBlobScheme)) {
        std::string origin = target->substr(kBlobScheme.size());
        if (navigationPolicy(origin, endpoint) != NavigationPolicy::Allow) return NavigationPolicy::Cancel;
        return NavigationPolicy::DownloadOnly;
    }
    auto url = UrlAuthority::parse(*target);
    if (!url) return NavigationPolicy::Cancel;
    if (url->scheme != "http") return NavigationPolicy::Cancel;
    if (url->host != "127.0.0.1") return NavigationPolicy::Cancel;
    if (url->port != endpoint->port()) return NavigationPolicy::Cancel;
    if (url->user) return NavigationPolicy::Cancel;
    if (url->password) return NavigationPolicy::Cancel;
    return NavigationPolicy::Allow;
}

}  // namespace wendlow
