#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

#include "GtkObjectPtr.h"
#include "platform/WebView.h"

namespace wendlow {

class ScriptMessageChannel;

// A WebKitWebView with a web context and a user content manager of its own.
//   - The navigation delegate judges every navigation and new-window action; a new window is
//     never opened, whatever it answers. A response the view cannot show is ignored, so it
//     never turns into a download; any download that starts anyway is cancelled.
//   - Script messages come from the web process extension (ScriptMessageChannel), which
//     knows the frame each message was posted from.
//   - Scripts run in the main frame, in the page's own world.
//   - loadRequest: WebKitGTK has no time-out per request; the network stack's own applies.
class GtkWebView final : public WebView {
public:
    explicit GtkWebView(const WebViewConfiguration& configuration);
    ~GtkWebView() override;
    GtkWebView(const GtkWebView&) = delete;
    GtkWebView& operator=(const GtkWebView&) = delete;

    void setNavigationDelegate(NavigationDelegate* delegate) override;
    void setHidden(bool hidden) override;
    bool isHidden() const override;
    std::optional<std::string> url() const override;
    void loadRequest(const std::string& url, double timeoutSeconds) override;
    void evaluateJavaScript(const std::string& script) override;
    void callAsyncJavaScript(const std::string& body, const std::string& payloadJson) override;
    void removeScriptMessageHandler(const std::string& name) override;
    bool hasMarkedText() const override;

    WebKitWebView* view() const { return view_.get(); }
    GtkWidget* widget() const { return GTK_WIDGET(view_.get()); }

private:
    gboolean decidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    void decideNavigation(WebKitNavigationPolicyDecision* decision, bool newWindow);

    static gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, GtkWebView* self);
    static void onDownloadStarted(WebKitWebContext* context, WebKitDownload* download, gpointer);

    NavigationDelegate* navigationDelegate_ = nullptr;
    GObjectPtr<WebKitWebContext> context_;
    GObjectPtr<WebKitUserContentManager> contentManager_;
    GObjectPtr<WebKitWebView> view_;
    std::unique_ptr<ScriptMessageChannel> channel_;
    std::string channelName_;
    bool warmUpPending_ = false;  // the refused blank load that starts the web process
    bool loadRequested_ = false;
};

// True while an input-method composition is in progress in the view: its input method
// context has a non-empty preedit.
bool webViewHasPreedit(WebKitWebView* view);

}  // namespace wendlow
