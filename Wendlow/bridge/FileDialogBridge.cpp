// File and folder dialogs the verified local page may ask for; the answer is a DOM event.
#include "app/WendlowApp.h"
#include "bridge/DialogRequest.h"

namespace wendlow {
namespace {

constexpr const char* kResultScript =
    "window.dispatchEvent(new CustomEvent('tallowby-file-dialog', {detail: payload}));";

}  // namespace

// A request that fails any check is dropped: no answer, no log, no change of state.
void WendlowApp::didReceiveScriptMessage(const ScriptMessage& message) {
    if (message.name != scriptMessageHandlerName) return;
    if (!message.isMainFrame) return;
    if (message.webView != webView.get() || !webView) return;
    if (!endpoint) return;
    if (!window) return;
    if (message.securityOrigin.protocol != "http") return;
    if (message.securityOrigin.host != "127.0.0.1") return;
    if (!endpoint->port() || message.securityOrigin.port != *endpoint->port()) return;
    auto kind = requestedKind(message.bodyJson);
    if (!kind) return;
    if (!isDialogKind(*kind)) return;
    if (dialogOpen) return;
    openPanel(*kind);
}

void WendlowApp::openPanel(const std::string& kind) {
    dialogOpen = true;
    FilePanel panel = panelForKind(kind, platform.toolkit);
    window->beginSheet(panel, [weak = weak_from_this(), kind](PanelResult result) {
        if (auto self = weak.lock()) self->panelDidEnd(kind, result);
    });
}

void WendlowApp::panelDidEnd(const std::string& kind, const PanelResult& result) {
    dialogOpen = false;
    std::optional<std::string> path;
    if (result.response == kModalResponseOK && result.url) {
        if (auto url = Url::parse(*result.url)) path = url->filePath();
    }
    if (webView) webView->callAsyncJavaScript(kResultScript, dialogResultPayload(kind, pathAsText(path)));
}

}  // namespace wendlow
