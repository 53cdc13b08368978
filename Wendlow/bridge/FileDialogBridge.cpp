// File and folder dialogs the verified local page may ask for; the answer is a DOM event.
#include "app/WendlowApp.h"
#include "bridge/DialogRequest.h"

namespace wendlow {
namespace {

constexpr const char* kResultScript =
    "window.dispatchEvent(new CustomEvent('tallowby-file-dialog', {detail: payload}));";
constexpr const char* kPanelGroup = "FilePanels";
constexpr const char* kLastFolderKey = "LastFolder";
constexpr const char* kLastSaveFolderKey = "LastSaveFolder";

}  // namespace

// A request that fails any check is dropped: no answer, no log, no change of state.
void WendlowApp::didReceiveScriptMessage(const ScriptMessage& message) {
    if (message.name != scriptMessageHandlerName && message.name != dragMessageHandlerName &&
        message.name != revealMessageHandlerName)
        return;
    if (!isFromVerifiedPage(message)) return;
    if (message.name == scriptMessageHandlerName) receiveDialogRequest(message);
    else if (message.name == dragMessageHandlerName) receiveDragRequest(message);
    else receiveRevealRequest(message);
}

bool WendlowApp::isFromVerifiedPage(const ScriptMessage& message) const {
    if (!message.isMainFrame) return false;
    if (message.webView != webView.get() || !webView) return false;
    if (!endpoint) return false;
    if (!window) return false;
    if (message.securityOrigin.protocol != "http") return false;
    if (message.securityOrigin.host != "127.0.0.1") return false;
    if (!endpoint->port() || message.securityOrigin.port != *endpoint->port()) return false;
    return true;
}

void WendlowApp::receiveDialogRequest(const ScriptMessage& message) {
    auto kind = requestedKind(message.bodyJson);
    if (!kind) return;
    if (!isDialogKind(*kind)) return;
    if (dialogOpen || stopping) return;  // once the stop has begun, nothing of the page acts
    openPanel(*kind);
}

void WendlowApp::openPanel(const std::string& kind) {
    dialogOpen = true;
    FilePanel panel = panelForKind(kind, platform.toolkit);
    if (panel.kind == PanelKind::Open) panel.directory = panelStartFolder();
    else panel.directory = keptFolder(kLastSaveFolderKey);  // before the first save, GTK's start
    window->beginSheet(panel, [weak = weak_from_this(), kind, panel](PanelResult result) {
        if (auto self = weak.lock()) self->panelDidEnd(kind, panel, result);
    });
}

void WendlowApp::panelDidEnd(const std::string& kind, const FilePanel& panel, const PanelResult& result) {
    dialogOpen = false;
    std::optional<std::string> path;
    if (result.response == kModalResponseOK && result.url) {
        if (auto url = Url::parse(*result.url)) path = url->filePath();
    }
    std::optional<std::string> text = pathAsText(path);
    if (text && panel.kind == PanelKind::Open)
        rememberPanelFolder(folderOfChoice(*text, panel.canChooseDirectories.value_or(false)));
    if (text && panel.kind == PanelKind::Save)
        platform.state.setValue(kPanelGroup, kLastSaveFolderKey, folderOfChoice(*text, false));
    if (webView) webView->callAsyncJavaScript(kResultScript, dialogResultPayload(kind, text));
    offerNextDownload();
}

// A folder the panels keep (the open panels' last choice, the last save's folder), as long
// as it is there and is a folder.
std::optional<std::string> WendlowApp::keptFolder(const char* key) const {
    return existingFolder(platform.state.value(kPanelGroup, key));
}

std::optional<std::string> WendlowApp::existingFolder(const std::optional<std::string>& folder) const {
    if (folder && !folder->empty() && platform.fileSystem.isDirectory(*folder)) return folder;
    return std::nullopt;
}

// `folder` where it is a folder, else the user's home folder.
std::optional<std::string> WendlowApp::folderOrHome(const std::optional<std::string>& folder) const {
    if (auto existing = existingFolder(folder)) return existing;
    auto home = platform.environment.get("HOME");
    if (home && !home->empty()) return home;
    return std::nullopt;
}

void WendlowApp::rememberPanelFolder(const std::string& folder) {
    platform.state.setValue(kPanelGroup, kLastFolderKey, folder);
}

// The open panels start where the last one left off, else in the user's home folder.
std::optional<std::string> WendlowApp::panelStartFolder() const {
    return folderOrHome(platform.state.value(kPanelGroup, kLastFolderKey));
}

}  // namespace wendlow
