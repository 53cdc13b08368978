// The search command: asks the verified page to focus its search field, only when that can work.
#include "app/WendlowApp.h"

namespace wendlow {

bool WendlowApp::canSearch() const {
    if (!window) return false;
    if (!window->isKeyWindow()) return false;
    if (window->hasAttachedSheet()) return false;
    if (platform.application.hasModalWindow()) return false;
    if (dialogOpen) return false;
    if (stopping) return false;
    if (!startupOverlay || !startupOverlay->isHidden()) return false;
    // Stays empty without a web view, a URL or a successful parse.
    std::optional<Url> shown;
    if (webView) {
        if (auto text = webView->url()) shown = Url::parse(*text);
    }
    if (!(shown == endpoint)) return false;
    // Two empty optionals compare equal, so with no page URL and no endpoint the comparison above
    // passes, and this line refuses.
    if (!endpoint) return false;
    if (window->firstResponderHasMarkedText()) return false;
    return true;
}

void WendlowApp::focusSearch() {
    // Asked again here because perform() runs the action without consulting validateMenuItem(),
    // and the state may have changed since the item was enabled.
    if (!canSearch()) return;
    if (!webView) return;
    webView->evaluateJavaScript("window.dispatchEvent(new Event('tallowby-focus-search'))");
}

bool WendlowApp::validateMenuItem(const MenuItem& item) {
    if (item.action == MenuAction::FocusSearch) return canSearch();
    return true;
}

void WendlowApp::perform(MenuAction action) {
    if (action == MenuAction::FocusSearch) focusSearch();
}

}  // namespace wendlow
