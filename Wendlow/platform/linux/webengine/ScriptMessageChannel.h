#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "platform/WebView.h"

namespace wendlow {

// Delivers the script messages of one web view to a handler while attached.
class ScriptMessageChannel {
public:
    ScriptMessageChannel(WebKitWebView* view, const WebView* self, ScriptMessageHandler* handler, std::string name);
    ~ScriptMessageChannel();
    ScriptMessageChannel(const ScriptMessageChannel&) = delete;
    ScriptMessageChannel& operator=(const ScriptMessageChannel&) = delete;

    // Stops delivery; messages that arrive later are dropped.
    void detach();

private:
    static gboolean onUserMessage(WebKitWebView* view, WebKitUserMessage* message, gpointer channel);
    bool deliver(WebKitUserMessage* message) const;

    GWeakRef view_;
    gulong signalId_ = 0;
    const WebView* self_;
    ScriptMessageHandler* handler_;
    std::string name_;
};

// Each message posted to window.webkit.messageHandlers.<name> in any frame of `view`
// reaches handler->didReceiveScriptMessage with message.webView = self. Destroying the
// handle or calling detach() disconnects.
std::unique_ptr<ScriptMessageChannel> attachScriptMessageChannel(WebKitWebView* view, const WebView* self,
                                                                 ScriptMessageHandler* handler,
                                                                 const std::string& name);

}  // namespace wendlow
