#pragma once

#include <webkit2/webkit-web-extension.h>

#include <string>
#include <vector>

namespace wendlow {

// Gives every frame of the page world its own window.webkit.messageHandlers.<name> for each
// of the handler names, whose
// postMessage(body) forwards the body, serialised as JSON, to the UI process together with
// the facts of the frame it belongs to: main frame or not, and the security origin of its
// document (not one derived from its URL). Those facts come from this process, never from
// the page; the properties on the way are neither writable nor configurable, so page scripts
// cannot replace them.
class ScriptMessageExtension {
public:
    explicit ScriptMessageExtension(std::vector<std::string> handlerNames);
    ScriptMessageExtension(const ScriptMessageExtension&) = delete;
    ScriptMessageExtension& operator=(const ScriptMessageExtension&) = delete;

    // Installs the handler in each frame of `world` whenever its window object is cleared.
    void watch(WebKitScriptWorld* world);

private:
    static void onWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer self);
    void install(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame) const;

    std::vector<std::string> handlerNames_;
    WebKitScriptWorld* originWorld_;  // where frames' security origins are read; never freed
};

}  // namespace wendlow
