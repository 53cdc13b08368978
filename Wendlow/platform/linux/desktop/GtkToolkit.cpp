/*
 * Builds the concrete GTK objects behind the Toolkit interface, handing the application to the
 * windows and a page-window callback to the web views. Content type questions are passed straight
 * to free functions.
 */
#include "platform/linux/desktop/GtkToolkit.h"

#include "platform/linux/desktop/GtkApp.h"
#include "platform/linux/desktop/GtkContentTypes.h"
#include "platform/linux/desktop/GtkMainWindow.h"
#include "platform/linux/desktop/GtkStartupOverlay.h"
#include "platform/linux/webengine/ExtensionDirectory.h"
#include "platform/linux/webengine/WebEngine.h"

namespace wendlow {

std::shared_ptr<Window> GtkToolkit::makeWindow(int contentWidth, int contentHeight) {
    return std::make_shared<GtkMainWindow>(app_, contentWidth, contentHeight);
}

std::shared_ptr<WebView> GtkToolkit::makeWebView(const WebViewConfiguration& configuration) {
    // Without an engine the caller gets a null web view, and webViewError() returns the string
    // handed over here.
    WebEngine* engine = webEngine(webViewError_);
    if (!engine) return nullptr;
    // A copy, so the values filled in below never stick in the toolkit's own options.
    GtkWebViewOptions options = webViewOptions_;
    if (options.extensionDirectory.empty()) options.extensionDirectory = scriptMessageExtensionDirectory();
    // Captures the application rather than the toolkit, so the callback depends only on the
    // application's lifetime.
    options.adoptPageWindow = [&app = app_](GtkWindow* window) { app.adoptPageWindow(window); };
    return engine->makeWebView(configuration, options);
}

std::string GtkToolkit::webViewError() const { return webViewError_; }

std::shared_ptr<StartupOverlay> GtkToolkit::makeStartupOverlay(const StartupOverlayDescription& description) {
    return std::make_shared<GtkStartupOverlay>(description);
}

std::optional<ContentType> GtkToolkit::contentTypeForExtension(const std::string& extension) {
    return contentTypeForFileExtension(extension);
}

ContentType GtkToolkit::wavAudioType() { return wavAudioContentType(); }

}  // namespace wendlow
