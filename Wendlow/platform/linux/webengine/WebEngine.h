#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/Menus.h"
#include "platform/WebView.h"

namespace wendlow {

// How the web views of this run are made.
struct GtkWebViewOptions {
    bool inspector = false;          // WebKit's web inspector, for the server's developers
    std::string extensionDirectory;  // where the web process extension is (PrivateFiles.h)
    // Given each window of this process that a view opens for its page (a print dialog, a
    // colour chooser), once it is made: the application's keys work in it too.
    std::function<void(GtkWindow* window)> adoptPageWindow;
};

// What the rest of the platform layer needs of WebKitGTK. WebKit's libraries take longer to
// load than everything else the program links together, so they live in a module of their
// own (modules/wendlow-web-engine.so, beside the shell's module), loaded the first time a
// web view is made: by then the server is already starting.
class WebEngine {
public:
    virtual ~WebEngine() = default;
    virtual std::shared_ptr<WebView> makeWebView(const WebViewConfiguration& configuration,
                                                 const GtkWebViewOptions& options) = 0;
    // The widget of a web view this engine made; nothing for any other view.
    virtual GtkWidget* widgetOf(const WebView& view) = 0;
    virtual bool isWebView(GtkWidget* widget) = 0;
    // An input-method composition is in progress in this web view widget.
    virtual bool hasPreedit(GtkWidget* webView) = 0;
    // Runs the page's editing command for an edit action; false when there is none.
    virtual bool executeEditAction(GtkWidget* webView, MenuAction action) = 0;
    // The pages are done (the server is stopping: nothing is shown any more): the web
    // process of every web view is ended through WebKit (which kills it), and the views let go
    // of WebKit, whose network process then ends by itself once it has written the cookies and
    // the page's storage (a signal would lose what it has not written yet); without waiting
    // (WebKitProcesses.h awaits them). Once only: later calls do nothing.
    virtual void endWebProcesses() = 0;
};

// The engine, loaded on first use. Nothing when it cannot be loaded; `error` then says why.
WebEngine* webEngine(std::string& error);
// The engine if it is loaded already (a web view can exist only then), else nothing.
WebEngine* loadedWebEngine();

}  // namespace wendlow

// The module's one entry point.
extern "C" wendlow::WebEngine* wendlow_web_engine();
