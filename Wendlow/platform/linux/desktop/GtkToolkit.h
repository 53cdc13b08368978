#pragma once

#include "platform/Toolkit.h"
#include "platform/linux/webengine/WebEngine.h"

namespace wendlow {

class GtkApp;

// Makes the GTK and WebKitGTK user-interface objects. Windows carry the application's menu
// bar and parent its alerts, so everything made here must be gone before `app` is. The
// first web view loads the web engine module (webengine/WebEngine.h).
class GtkToolkit final : public Toolkit {
public:
    explicit GtkToolkit(GtkApp& app, GtkWebViewOptions webViewOptions = {})
        : app_(app), webViewOptions_(webViewOptions) {}

    std::shared_ptr<Window> makeWindow(int contentWidth, int contentHeight) override;
    std::shared_ptr<WebView> makeWebView(const WebViewConfiguration& configuration) override;
    std::string webViewError() const override;
    // Web views made from now on have WebKit's web inspector, or not.
    void setInspector(bool inspector) { webViewOptions_.inspector = inspector; }
    std::shared_ptr<StartupOverlay> makeStartupOverlay(const StartupOverlayDescription& description) override;
    std::optional<ContentType> contentTypeForExtension(const std::string& extension) override;
    ContentType wavAudioType() override;

private:
    GtkApp& app_;
    GtkWebViewOptions webViewOptions_;
    std::string webViewError_;
};

}  // namespace wendlow
