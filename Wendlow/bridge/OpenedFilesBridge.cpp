// Files and folders the application is asked to open (its command line, a later launch, the
// desktop's Open): told to the verified page as a DOM event, once it has loaded; what comes
// before is kept until then; nothing is told once the stop has begun.
#include "app/WendlowApp.h"
#include "bridge/DialogRequest.h"
#include "bridge/FileTransfer.h"

namespace wendlow {
namespace {

constexpr const char* kOpenScript = "window.dispatchEvent(new CustomEvent('tallowby-open', {detail: payload}));";

}  // namespace

// A path that cannot be given to the page is named on standard error and left out.
void WendlowApp::applicationOpenItems(const std::vector<OpenedItem>& items) {
    std::vector<std::string> paths;
    for (const OpenedItem& item : items) {
        if (!item.path) {
            platform.diagnostics.report("not opening " + item.uri + ": it is not a local file");
        } else if (!platform.fileSystem.exists(*item.path)) {
            platform.diagnostics.report("not opening " + *item.path + ": it does not exist");
        } else if (!pathAsText(item.path)) {
            platform.diagnostics.report("not opening " + item.uri + ": its name is not UTF-8 text");
        } else {
            paths.push_back(*item.path);
        }
    }
    if (paths.empty() || stopping) return;
    openedPaths.insert(openedPaths.end(), paths.begin(), paths.end());
    tellOpenedPaths();
}

void WendlowApp::webViewDidFinishNavigation(WebView& view) {
    if (&view != webView.get() || !endpoint) return;
    pageLoaded = true;
    tellOpenedPaths();
}

void WendlowApp::tellOpenedPaths() {
    if (openedPaths.empty() || !pageLoaded || stopping || !webView) return;
    std::vector<std::string> paths = std::move(openedPaths);
    openedPaths.clear();
    webView->callAsyncJavaScript(kOpenScript, openEventPayload(paths));
}

}  // namespace wendlow
