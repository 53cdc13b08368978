// The windows the web engine opens for the page beside the page itself. They belong to the
// verified page while it is shown: before it, during a stop, over a file panel or over an
// alert, none opens. A file input's chooser is one of the bridge's own panels, so that it
// starts where the others do and goes with the page like them.
#include "app/WendlowApp.h"
#include "bridge/DialogRequest.h"
#include "bridge/FileInputPanel.h"

namespace wendlow {

bool WendlowApp::webViewMayOpenPageWindow(WebView& view) {
    if (&view != webView.get() || !window) return false;
    if (!endpoint || stopping) return false;
    if (dialogOpen || platform.application.hasModalWindow()) return false;
    return true;
}

void WendlowApp::runOpenPanel(WebView& view, const OpenPanelParameters& parameters, OpenPanelCompletion completion) {
    if (!webViewMayOpenPageWindow(view)) return completion(std::nullopt);
    dialogOpen = true;
    FilePanel panel = panelForFileInput(parameters);
    panel.directory = panelStartFolder();
    window->beginSheet(panel, [weak = weak_from_this(), completion = std::move(completion)](PanelResult result) {
        auto self = weak.lock();
        if (!self) return completion(std::nullopt);
        self->fileInputPanelDidEnd(result, completion);
    });
}

void WendlowApp::fileInputPanelDidEnd(const PanelResult& result, const OpenPanelCompletion& completion) {
    dialogOpen = false;
    std::optional<std::vector<std::string>> paths = chosenPaths(result);
    if (paths && !paths->empty()) rememberPanelFolder(folderOfChoice(paths->front(), false));
    completion(std::move(paths));
    offerNextDownload();
}

}  // namespace wendlow
