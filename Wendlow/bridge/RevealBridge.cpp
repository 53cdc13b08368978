// Files and folders of the page shown in the user's file manager; the answer is a DOM event.
#include "app/WendlowApp.h"
#include "bridge/FileTransfer.h"

namespace wendlow {
namespace {

constexpr const char* kRevealScript = "window.dispatchEvent(new CustomEvent('tallowby-reveal', {detail: payload}));";

}  // namespace

// Only items that exist, regular files or folders outside the kernel's file systems, are
// shown; a request that fails any check is dropped without an answer. Each request is
// answered on its own, also while another is under way.
void WendlowApp::receiveRevealRequest(const ScriptMessage& message) {
    std::optional<std::vector<std::string>> paths = requestedPaths(message.bodyJson);
    if (!paths) return;
    if (stopping) return;
    if (!areLocalFilesOrFolders(*paths, platform.fileSystem)) return;
    platform.fileManager.reveal(*paths, [weak = weak_from_this(), revealed = *paths](bool shown) {
        if (auto self = weak.lock()) self->revealDidEnd(revealed, shown);
    });
}

// A stop that began meanwhile leaves the page without an answer.
void WendlowApp::revealDidEnd(const std::vector<std::string>& paths, bool shown) {
    if (stopping || !webView) return;
    webView->callAsyncJavaScript(kRevealScript, revealPayload(paths, shown));
}

}  // namespace wendlow
