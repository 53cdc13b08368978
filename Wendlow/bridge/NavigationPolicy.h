#pragma once

#include <optional>
#include <string>

#include "platform/Url.h"
#include "platform/WebView.h"

namespace wendlow {

// Allows a navigation only to the verified local server: scheme "http", host "127.0.0.1"
// as text, the endpoint's port, and no user or password. Path, query and fragment are free,
// malformed percent-encoding in them included.
// The page's own data may be saved but never shown: a data: URL, and a blob: URL made by the
// verified server's page (its origin, after "blob:", passes the same rule) are DownloadOnly.
NavigationPolicy navigationPolicy(const std::optional<std::string>& target, const std::optional<Url>& endpoint);

}  // namespace wendlow
