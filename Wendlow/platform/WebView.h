#pragma once

#include <functional>
#include <optional>
#include <string>

namespace wendlow {

class WebView;

struct NavigationAction {
    std::optional<std::string> url;  // the URL of the action's request
};

enum class NavigationPolicy { Cancel = 0, Allow = 1 };

class NavigationDelegate {
public:
    virtual ~NavigationDelegate() = default;
    // Must call `decisionHandler` exactly once, before returning.
    virtual void decidePolicyForNavigationAction(WebView& webView, const NavigationAction& action,
                                                 const std::function<void(NavigationPolicy)>& decisionHandler) = 0;
    // The process that renders the view's pages ended without being asked to (a crash, or
    // the system's memory limit). The view shows nothing from then on until it loads again.
    virtual void webContentProcessDidTerminate(WebView& webView) = 0;
};

struct SecurityOrigin {
    std::string protocol;
    std::string host;
    int port = 0;
};

// A message a frame posted to window.webkit.messageHandlers.<name>. The frame facts come
// from the web process, never from the page.
struct ScriptMessage {
    std::string name;
    bool isMainFrame = false;
    const WebView* webView = nullptr;
    SecurityOrigin securityOrigin;
    std::string bodyJson;  // the posted value, serialised as JSON
};

class ScriptMessageHandler {
public:
    virtual ~ScriptMessageHandler() = default;
    virtual void didReceiveScriptMessage(const ScriptMessage& message) = 0;
};

// Set before the web view is made.
struct WebViewConfiguration {
    ScriptMessageHandler* scriptMessageHandler = nullptr;
    std::string scriptMessageHandlerName;
};

class WebView {
public:
    virtual ~WebView() = default;
    virtual void setNavigationDelegate(NavigationDelegate* delegate) = 0;
    virtual void setHidden(bool hidden) = 0;
    virtual bool isHidden() const = 0;
    // The URL currently shown; nothing before the first load.
    virtual std::optional<std::string> url() const = 0;
    virtual void loadRequest(const std::string& url, double timeoutSeconds) = 0;
    // Runs `script` in the main frame and the page's own world; the result is not observed.
    virtual void evaluateJavaScript(const std::string& script) = 0;
    // Runs `body` as an async function of one parameter, `payload`, bound to the value that
    // `payloadJson` denotes; main frame, page world; the result is not observed.
    virtual void callAsyncJavaScript(const std::string& body, const std::string& payloadJson) = 0;
    virtual void removeScriptMessageHandler(const std::string& name) = 0;
    // The page's zoom: 1 is its own size. The whole page is scaled (text, images and layout),
    // and it lays itself out again in the viewport that leaves.
    virtual void setZoomLevel(double level) = 0;
};

}  // namespace wendlow
