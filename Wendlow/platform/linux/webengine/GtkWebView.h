#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/GLibHandles.h"
#include "platform/WebView.h"
#include "platform/linux/webengine/WebEngine.h"

namespace wendlow {

class ScriptMessageChannel;
class GtkFileDropTarget;
class GtkFileDragSource;
class GtkPageWindows;
class GtkPageNotifications;

// A WebKitWebView with a web context and a user content manager of its own.
//   - The navigation delegate judges every navigation and new-window action; a new window is
//     never opened, whatever it answers. A response meant to be saved (Content-Disposition
//     attachment, of any type) becomes a download and is never shown; any other response the
//     view cannot show is ignored, so it never turns into a download. The page stays as it
//     was either way. A target the delegate allows as a download only (a `download` link to
//     the page's own blob: or data: URL) is let go on, so that WebKit makes it a download;
//     should it come back as a response to show instead (the link had no `download`), it is
//     ignored. A response meant to be saved in a sub-frame is a download marked as the
//     sub-frame's.
//   - Downloads are offered to the download delegate once WebKit asks where they go
//     (GtkDownload); without a delegate, and for another view's, they are cancelled.
//   - Script messages come from the web process extension (ScriptMessageChannel), which
//     knows the frame each message was posted from.
//   - Scripts run in the main frame, in the page's own world.
//   - loadRequest: WebKitGTK has no time-out per request. A timer stops a load whose page
//     has not begun to arrive (committed) within the time-out.
//   - A load that fails, or that is stopped or refused, leaves the view on what it showed:
//     WebKit's own error page is never put in its place, and where WebKit has already put
//     an empty document in its place (a redirect it refuses), the view goes back to it.
//   - An unexpected end of the web process is told to the navigation delegate.
//   - The context menu is a page's, not a browser's: editing and spelling items stay;
//     going back and forward, stopping, reloading, opening in a new window, downloading and
//     (unless the inspector is on) inspecting go.
//   - Before its first paint, and where a page leaves its background transparent, the view
//     shows the theme's window background, so a dark theme never flashes white.
//   - Every window WebKit opens for the page (print, choosers, script dialogs, login, popups,
//     permission requests) goes through GtkPageWindows and the UI delegate, and goes with
//     the page: closePageWindows, and the release of WebKit, close those that are up.
//   - The page's notifications are the application's own on the desktop, for the one origin
//     allowed to show them (GtkPageNotifications); they go with the page too.
//   - Drops from other applications are offered to the file drop delegate
//     (GtkFileDropTarget); the load WebKit would start for a dropped file or link is
//     refused here, without asking the navigation delegate (a load the view itself was
//     asked for is never taken for it). Drags of files out of the view
//     start from the pointer (GtkFileDragSource).
class GtkWebView final : public WebView {
public:
    explicit GtkWebView(const WebViewConfiguration& configuration, GtkWebViewOptions options = {});
    ~GtkWebView() override;
    GtkWebView(const GtkWebView&) = delete;
    GtkWebView& operator=(const GtkWebView&) = delete;

    // Ends the view's web process (WebKit kills it; the view reports nothing of it).
    void endWebProcess();
    // Once the page is over (the server stops): the view leaves its window and lets go of its
    // web view and web context, so that WebKit ends its network process. From then on the view
    // is hidden, has no page and does nothing; nothing of WebKit is reached through it.
    void releaseWebKit();

    void setNavigationDelegate(NavigationDelegate* delegate) override;
    void setUIDelegate(UIDelegate* delegate) override;
    void closePageWindows() override;
    void allowNotifications(const std::string& origin) override;
    void setHidden(bool hidden) override;
    bool isHidden() const override;
    std::optional<std::string> url() const override;
    void loadRequest(const std::string& url, double timeoutSeconds) override;
    void evaluateJavaScript(const std::string& script) override;
    void callAsyncJavaScript(const std::string& body, const std::string& payloadJson) override;
    void removeScriptMessageHandler(const std::string& name) override;
    void setZoomLevel(double level) override;
    void setFileDropDelegate(FileDropDelegate* delegate) override;
    bool isPrimaryButtonHeld() const override;
    bool beginFileDrag(const std::vector<std::string>& paths, FileDragCompletion completion) override;
    void setDownloadDelegate(DownloadDelegate* delegate) override { downloadDelegate_ = delegate; }
    // True while an input-method composition is in progress in the page.
    bool hasMarkedText() const;

    WebKitWebView* view() const { return view_.get(); }
    GtkWidget* widget() const { return GTK_WIDGET(view_.get()); }

private:
    gboolean decidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    void decideNavigation(WebKitNavigationPolicyDecision* decision, bool newWindow);

    static gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   GtkWebView* self);
    static void onDownloadStarted(WebKitWebContext* context, WebKitDownload* download, GtkWebView* self);
    static gboolean onDecideDestination(WebKitDownload* download, char* suggestedName, gpointer alive);
    static gboolean onLoadFailed(WebKitWebView* view, WebKitLoadEvent event, char* uri, GError* error,
                                 GtkWebView* self);
    static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, GtkWebView* self);
    static gboolean onLoadTimeout(gpointer self);
    static void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, GtkWebView* self);
    static gboolean onContextMenu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                                  WebKitHitTestResult* hit, GtkWebView* self);
    static void onStyleUpdated(GtkWidget* widget, GtkWebView* self);
    void cancelLoadTimeout();
    void disconnect();
    void matchThemeBackground();

    NavigationDelegate* navigationDelegate_ = nullptr;
    DownloadDelegate* downloadDelegate_ = nullptr;
    // Tells a download's late question that the view is gone.
    std::shared_ptr<GtkWebView*> alive_ = std::make_shared<GtkWebView*>(this);
    std::multiset<std::size_t> downloadOnly_;         // hashes of the targets let go on as downloads only
    std::multiset<std::string> subFrameAttachments_;  // URIs of sub-frames' responses made downloads
    GObjectPtr<WebKitWebContext> context_;
    GObjectPtr<WebKitUserContentManager> contentManager_;
    GObjectPtr<WebKitWebView> view_;
    std::map<std::string, std::unique_ptr<ScriptMessageChannel>> channels_;  // by handler name
    std::unique_ptr<GtkFileDropTarget> dropTarget_;
    std::unique_ptr<GtkFileDragSource> dragSource_;
    std::unique_ptr<GtkPageWindows> pageWindows_;
    std::unique_ptr<GtkPageNotifications> notifications_;
    bool warmUpPending_ = false;  // the refused blank load that starts the web process
    bool loadRequested_ = false;
    std::optional<std::string> ownLoad_;  // the URL of the load asked for, until it is judged
    bool inspector_ = false;
    guint loadTimeout_ = 0;  // stops a load that has not committed in time
};

// True while an input-method composition is in progress in the view: its input method
// context has a non-empty preedit.
bool webViewHasPreedit(WebKitWebView* view);

}  // namespace wendlow
