/*
 * Checks a navigation target against the endpoint part by part and cancels at the first mismatch;
 * a missing target or endpoint, or a target that does not parse, cancels too.
 */
#include "bridge/NavigationPolicy.h"

namespace wendlow {

NavigationPolicy navigationPolicy(const std::optional<std::string>& target, const std::optional<Url>& endpoint) {
    if (!target) return NavigationPolicy::Cancel;
    if (!endpoint) return NavigationPolicy::Cancel;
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
