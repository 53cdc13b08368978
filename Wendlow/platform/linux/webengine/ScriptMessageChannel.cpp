/*
 * Listens for a web view's user messages and passes those posted to one handler name on to the
 * handler as a ScriptMessage. Channels on the same view each have their own signal connection, and
 * a message travels along them until one returns true. The WebView and the handler are held as
 * plain pointers, so both must stay alive until detach() ends the connection.
 */
#include "platform/linux/webengine/ScriptMessageChannel.h"

#include <cstring>
#include <utility>

#include "platform/linux/webengine/webextension/ScriptMessageWire.h"

namespace wendlow {

ScriptMessageChannel::ScriptMessageChannel(WebKitWebView* view, const WebView* self, ScriptMessageHandler* handler,
                                           std::string name)
    : self_(self), handler_(handler), name_(std::move(name)) {
    // Held weakly, so the channel does not keep the view alive and detach() can tell whether it
    // still exists.
    g_weak_ref_init(&view_, view);
    signalId_ = g_signal_connect(view, "user-message-received", G_CALLBACK(&ScriptMessageChannel::onUserMessage), this);
}

ScriptMessageChannel::~ScriptMessageChannel() {
    detach();
    g_weak_ref_clear(&view_);
}

void ScriptMessageChannel::detach() {
    // A zero id means already detached, so the destructor may follow an explicit detach().
    if (!signalId_) return;
    // The strong reference keeps the view alive during the disconnect. If the view is gone, its
    // handlers went with it.
    if (g_autoptr(GObject) view = static_cast<GObject*>(g_weak_ref_get(&view_)))
        g_signal_handler_disconnect(view, signalId_);
    signalId_ = 0;
}

gboolean ScriptMessageChannel::onUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer channel) {
    return static_cast<ScriptMessageChannel*>(channel)->deliver(message);
}

// True when the message was handled here, which ends the signal's emission.
bool ScriptMessageChannel::deliver(WebKitUserMessage* message) const {
    if (std::strcmp(webkit_user_message_get_name(message), script_message_wire::kMessageName) != 0) return false;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    // g_variant_get needs a value that matches its format, so the type is checked first. A
    // mismatch ends the emission without reaching any handler.
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(script_message_wire::kMessageFormat)))
        return true;

    const char* name = nullptr;
    gboolean isMainFrame = FALSE;
    const char* protocol = nullptr;
    const char* host = nullptr;
    gint32 port = 0;
    const char* bodyJson = nullptr;
    // The & strings point into the variant and must not be freed; they last only as long as the
    // parameters do.
    g_variant_get(parameters, "(&sb&s&si&s)", &name, &isMainFrame, &protocol, &host, &port, &bodyJson);
    // Posted to another handler name: left to whoever listens for that one.
    if (name_ != name) return false;

    ScriptMessage scriptMessage;
    scriptMessage.name = name;
    scriptMessage.isMainFrame = isMainFrame;
    scriptMessage.webView = self_;
    scriptMessage.securityOrigin = SecurityOrigin{protocol, host, port};
    scriptMessage.bodyJson = bodyJson;
    handler_->didReceiveScriptMessage(scriptMessage);
    return true;
}

std::unique_ptr<ScriptMessageChannel> attachScriptMessageChannel(WebKitWebView* view, const WebView* self,
                                                                 ScriptMessageHandler* handler,
                                                                 const std::string& name) {
    return std::make_unique<ScriptMessageChannel>(view, self, handler, name);
}

}  // namespace wendlow
