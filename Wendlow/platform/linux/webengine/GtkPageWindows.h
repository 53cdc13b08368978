#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>

#include "platform/GLibHandles.h"
#include "platform/WebView.h"
#include "platform/linux/webengine/GtkPageDialogs.h"

namespace wendlow {

// Gives every window of this process that the view opens for the page to the application
// (the window's own keys, such as the quit accelerator, work in it too).
using PageWindowAdoption = std::function<void(GtkWindow* window)>;

// Every window WebKit opens for one view's page, and what becomes of it. The UI delegate is
// asked before any opens (none opens without one); closeAll() closes those that are up,
// answered as dismissed, and from then on none opens. What WebKit would run in a loop of its
// own or modally (holding a quit until it goes) is run here as a window of our own instead:
//   print dialog       our print dialog (GtkPageDialogs.h): Print prints the page
//   file input         the delegate's open panel (the application's own file panels)
//   colour input       our colour chooser (GtkPageDialogs.h)
//   alert, confirm, prompt, leaving the page
//                      WebKit's own, drawn inside the view: the view's to close
//   HTTP login         WebKit's own, inside the view, for the shown page's own origin alone;
//                      a login asked for by any other origin is cancelled
//   <select>'s popup   WebKit's own menu, closed through WebKit
//   context menu       WebKit's own menu, popped down
//   web inspector      WebKit's own window (only with the inspector on), closed through WebKit
//   permissions        denied, nobody is asked (those for notifications are answered before,
//                      by GtkPageNotifications)
// While our print or colour dialog is up the page takes no input, as with a file panel.
class GtkPageWindows {
public:
    GtkPageWindows(WebKitWebView* view, WebView& owner, PageWindowAdoption adoption);
    ~GtkPageWindows();
    GtkPageWindows(const GtkPageWindows&) = delete;
    GtkPageWindows& operator=(const GtkPageWindows&) = delete;

    void setDelegate(UIDelegate* delegate) { delegate_ = delegate; }
    // Closes every window of the page that is up and opens none from now on.
    void closeAll();
    // A window of the page may open now: the delegate says so, and closeAll has not run.
    bool mayOpen();
    // The context menu WebKit is about to show is the page's window too.
    bool mayShowContextMenu() { return mayOpen(); }

private:
    GtkWindow* parentWindow() const;
    void adopt(GtkWindow* window);
    void showDialog(std::unique_ptr<GtkPageDialog> dialog);
    void dialogEnded();
    void fileChooserAnswered(WebKitFileChooserRequest* request, const std::optional<std::vector<std::string>>& paths);
    void closeMenus();

    static gboolean onPrint(WebKitWebView* view, WebKitPrintOperation* operation, GtkPageWindows* self);
    static gboolean onRunFileChooser(WebKitWebView* view, WebKitFileChooserRequest* request, GtkPageWindows* self);
    static gboolean onRunColorChooser(WebKitWebView* view, WebKitColorChooserRequest* request, GtkPageWindows* self);
    static gboolean onScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, GtkPageWindows* self);
    static gboolean onAuthenticate(WebKitWebView* view, WebKitAuthenticationRequest* request, GtkPageWindows* self);
    static gboolean onShowOptionMenu(WebKitWebView* view, WebKitOptionMenu* menu, GdkEvent* event,
                                     GdkRectangle* rectangle, GtkPageWindows* self);
    static void onOptionMenuClosed(WebKitOptionMenu* menu, GtkPageWindows* self);
    static gboolean onPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request, GtkPageWindows* self);

    WebKitWebView* view_;
    WebView& owner_;
    PageWindowAdoption adoption_;
    UIDelegate* delegate_ = nullptr;
    bool closed_ = false;
    std::unique_ptr<GtkPageDialog> dialog_;             // our print or colour dialog, one at a time
    GObjectPtr<WebKitFileChooserRequest> fileChooser_;  // the file input's request while its panel is up
    // Tells a panel's late answer that the request it was for is gone.
    std::shared_ptr<GtkPageWindows*> alive_;
    GObjectPtr<WebKitOptionMenu> optionMenu_;  // a <select>'s popup while it is up
};

}  // namespace wendlow
