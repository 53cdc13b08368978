// The page's notifications. Only the verified page's origin may show them, and only while
// that page is shown: from the moment the endpoint is known until the stop begins.
#include "app/WendlowApp.h"

namespace wendlow {

std::optional<std::string> WendlowApp::verifiedOrigin() const {
    if (!endpoint || !endpoint->scheme() || !endpoint->host() || !endpoint->port()) return std::nullopt;
    return *endpoint->scheme() + "://" + *endpoint->host() + ":" + std::to_string(*endpoint->port());
}

// Before the page loads, so that its Notification.permission is "granted" from the start.
void WendlowApp::allowPageNotifications() {
    std::optional<std::string> origin = verifiedOrigin();
    if (webView && origin) webView->allowNotifications(*origin);
}

// The verified page is what the controller's view shows, and the stop has not begun.
bool WendlowApp::webViewShouldAllowNotifications(WebView& view) {
    if (&view != webView.get() || !window || stopping || !verifiedOrigin()) return false;
    std::optional<std::string> shown = view.url();
    std::optional<UrlAuthority> page = shown ? UrlAuthority::parse(*shown) : std::nullopt;
    return page && !page->user && !page->password && page->scheme == endpoint->scheme() &&
           page->host == endpoint->host() && page->port == endpoint->port();
}

bool WendlowApp::webViewShouldShowNotification(WebView& view, const PageNotification&) {
    return webViewShouldAllowNotifications(view);
}

}  // namespace wendlow
