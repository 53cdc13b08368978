// The page comes back when the process that renders it ends unexpectedly.
#include "app/WendlowApp.h"

namespace wendlow {

// Without its web process the view is frozen and the page's bridge is gone. While the page
// is shown (Ready), it is loaded again, as at first, so that it and its bridge work again;
// at most kPageReloadsAfterCrash times in a run. Before the endpoint is verified there is
// nothing to reload, and once a stop has begun the page is no longer wanted.
void WendlowApp::webContentProcessDidTerminate(WebView& view) {
    if (!webView || &view != webView.get()) return;
    if (!endpoint || stopping) return;
    if (pageReloadsAfterCrash >= kPageReloadsAfterCrash) return;
    ++pageReloadsAfterCrash;
    webView->loadRequest(endpoint->text(), kPageLoadTimeoutSeconds);
}

}  // namespace wendlow
