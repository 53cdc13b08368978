// Files across the window's edge: files and folders dropped onto the verified page are told
// to it as a DOM event, and the page may start a drag of local files out of it.
#include "app/WendlowApp.h"
#include "bridge/FileTransfer.h"

namespace wendlow {
namespace {

constexpr const char* kDropScript = "window.dispatchEvent(new CustomEvent('tallowby-drop', {detail: payload}));";
constexpr const char* kDragEndScript = "window.dispatchEvent(new CustomEvent('tallowby-drag-end', {detail: payload}));";

}  // namespace

// Only the page the user sees, verified and not covered, takes drops: not during the start,
// the stop, a failure, nor while a panel or an alert of ours is up.
bool WendlowApp::canAcceptDrop() {
    if (!webView || !window) return false;
    if (!endpoint) return false;
    if (failed || stopping) return false;
    if (!startupOverlay || !startupOverlay->isHidden()) return false;
    if (dialogOpen || window->hasAttachedSheet()) return false;
    if (platform.application.hasModalWindow()) return false;
    return true;
}

// Nothing is told of a drop without local files (a link, text), nor of one refused.
void WendlowApp::viewDidReceiveDrop(const FileDrop& drop) {
    if (!canAcceptDrop()) return;
    std::vector<std::string> paths = droppedPaths(drop.uris);
    if (paths.empty()) return;
    webView->callAsyncJavaScript(kDropScript, dropEventPayload(paths, drop.x, drop.y));
}

// A drag is started only while the user's own gesture is in progress (the primary button
// held on the view), with nothing of ours over the page (a panel, an alert), one at a time,
// and only of regular files and folders that exist, outside the kernel's own file systems. A
// request that fails any check is dropped without an answer.
void WendlowApp::receiveDragRequest(const ScriptMessage& message) {
    std::optional<std::vector<std::string>> paths = requestedPaths(message.bodyJson);
    if (!paths) return;
    if (stopping || fileDragInProgress) return;
    if (dialogOpen || window->hasAttachedSheet() || platform.application.hasModalWindow()) return;
    if (!webView->isPrimaryButtonHeld()) return;
    if (!areLocalFilesOrFolders(*paths, platform.fileSystem)) return;
    fileDragInProgress = webView->beginFileDrag(*paths, [weak = weak_from_this(), dragged = *paths](bool dropped) {
        if (auto self = weak.lock()) self->fileDragDidEnd(dragged, dropped);
    });
}

void WendlowApp::fileDragDidEnd(const std::vector<std::string>& paths, bool dropped) {
    fileDragInProgress = false;
    if (webView) webView->callAsyncJavaScript(kDragEndScript, dragEndPayload(paths, dropped));
}

}  // namespace wendlow
