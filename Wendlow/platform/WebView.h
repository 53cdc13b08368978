#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Download.h"

namespace wendlow {

class WebView;

struct NavigationAction {
    std::optional<std::string> url;  // the URL of the action's request
};

// DownloadOnly: the target may be saved (a link the page marked `download`), never shown in
// any frame.
enum class NavigationPolicy { Cancel = 0, Allow = 1, DownloadOnly = 2 };

class NavigationDelegate {
public:
    virtual ~NavigationDelegate() = default;
    // Must call `decisionHandler` exactly once, before returning.
    virtual void decidePolicyForNavigationAction(WebView& webView, const NavigationAction& action,
                                                 const std::function<void(NavigationPolicy)>& decisionHandler) = 0;
    // The process that renders the view's pages ended without being asked to (a crash, or
    // the system's memory limit). The view shows nothing from then on until it loads again.
    virtual void webContentProcessDidTerminate(WebView& webView) = 0;
    // A page the view was asked to load has finished loading (its scripts have run).
    virtual void webViewDidFinishNavigation(WebView& webView) { (void)webView; }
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

// Set before the web view is made. Every frame gets window.webkit.messageHandlers.<name> for
// each name; all of them post to the one handler, which tells them apart by ScriptMessage::name.
struct WebViewConfiguration {
    ScriptMessageHandler* scriptMessageHandler = nullptr;
    std::vector<std::string> scriptMessageHandlerNames;
};

// Something from another application dropped onto the view: the URIs it offered as
// text/uri-list, in their order (none when it offered no such list: text, an image), and
// where it was dropped, in the page's CSS pixels from the viewport's top left corner.
struct FileDrop {
    std::vector<std::string> uris;
    double x = 0;
    double y = 0;
};

class FileDropDelegate {
public:
    virtual ~FileDropDelegate() = default;
    // Asked while a drag from outside moves over the view and again at its drop. False
    // refuses the drag altogether: the pointer shows that nothing can be dropped, the page
    // sees none of it, and no drop follows.
    virtual bool canAcceptDrop() = 0;
    // A drop the view accepted. The page's own drag events run as well; a navigation the
    // drop would cause is refused by the view itself.
    virtual void viewDidReceiveDrop(const FileDrop& drop) = 0;
};

// How a drag of files that the view started ended: dropped on a target that took them, or not.
using FileDragCompletion = std::function<void(bool dropped)>;

// What a file input of the page asks for when it is clicked.
struct OpenPanelParameters {
    bool allowsMultipleSelection = false;
    std::vector<std::string> mimeTypes;  // the types the input accepts; none: any file
};

// The chosen files' absolute paths, in their order; nothing when the panel was cancelled or
// refused.
using OpenPanelCompletion = std::function<void(std::optional<std::vector<std::string>> paths)>;

// A notification the page shows (`new Notification(title, {body})`). The page can show one
// only from the origin the view allows notifications for (WebView::allowNotifications).
struct PageNotification {
    std::string title;
    std::string body;
};

// The windows the web engine opens for the page, beside the page itself: the print dialog,
// a file input's chooser, a colour input's chooser, script dialogs (alert, confirm, prompt,
// leaving the page), an HTTP login, a <select>'s popup and the context menu; and the page's
// notifications, which the desktop shows as the application's own. Permission requests of
// the page are denied without asking anybody.
class UIDelegate {
public:
    virtual ~UIDelegate() = default;
    // A file input of the page asks for files. `completion` runs once, now or later.
    virtual void runOpenPanel(WebView& webView, const OpenPanelParameters& parameters,
                              OpenPanelCompletion completion) = 0;
    // Asked as the page opens one of its other windows: false refuses it (the page gets the
    // answer of a dismissed one). Each window that opens is closed by closePageWindows.
    virtual bool webViewMayOpenPageWindow(WebView& webView) = 0;
    // Asked as the page asks for leave to show notifications (Notification.requestPermission()
    // without it): true grants it to the asking origin for as long as its web process runs.
    // The request does not say which frame asks; the verified page shown is all there is to go by.
    virtual bool webViewShouldAllowNotifications(WebView& webView) {
        (void)webView;
        return false;
    }
    // Asked as the page shows a notification: false drops it (nothing is shown, the page is
    // not told). A shown one is the application's own on the desktop; clicking it brings the
    // window forward and runs the page's onclick.
    virtual bool webViewShouldShowNotification(WebView& webView, const PageNotification& notification) {
        (void)webView;
        (void)notification;
        return false;
    }
};

class WebView {
public:
    virtual ~WebView() = default;
    virtual void setNavigationDelegate(NavigationDelegate* delegate) = 0;
    // The page's own windows are offered to `delegate` (none: every one is refused).
    virtual void setUIDelegate(UIDelegate* delegate) = 0;
    // Closes every window the engine opened for the page and answers each as dismissed;
    // a file input's chooser is the delegate's to close. The view opens none from then on.
    // A drag of files the page started ends too, dropping nothing, and the page's notifications
    // are taken off the desktop; none is shown after.
    virtual void closePageWindows() = 0;
    // Pages of this origin ("http://127.0.0.1:8000") may show notifications: in every web
    // process the view starts from now on, their Notification.permission is "granted" and
    // requestPermission() resolves so without asking. One already running learns of it only
    // through the page's own request (webViewShouldAllowNotifications). Every other origin
    // stays denied.
    virtual void allowNotifications(const std::string& origin) = 0;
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

    // Drops from other applications are offered to `delegate` (none: WebKit's own handling).
    virtual void setFileDropDelegate(FileDropDelegate* delegate) = 0;
    // True while the primary mouse button, pressed on the view, is still held down.
    virtual bool isPrimaryButtonHeld() const = 0;
    // Starts a drag of these files and folders (absolute paths) from the pointer, offering
    // them to other applications to copy. False when no drag could be started; otherwise
    // `completion` runs once, when the drag has ended.
    virtual bool beginFileDrag(const std::vector<std::string>& paths, FileDragCompletion completion) = 0;

    // The page's downloads are offered to `delegate` (none: every one is cancelled).
    virtual void setDownloadDelegate(DownloadDelegate* delegate) = 0;
};

}  // namespace wendlow
