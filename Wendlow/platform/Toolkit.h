#pragma once

#include <memory>
#include <optional>
#include <string>

#include "FilePanel.h"
#include "StartupOverlay.h"
#include "WebView.h"
#include "Window.h"

namespace wendlow {

// Makes the user-interface objects.
class Toolkit {
public:
    virtual ~Toolkit() = default;
    virtual std::shared_ptr<Window> makeWindow(int contentWidth, int contentHeight) = 0;
    // Nothing when this desktop cannot show web pages (its web engine failed to load);
    // webViewError() then says why.
    virtual std::shared_ptr<WebView> makeWebView(const WebViewConfiguration& configuration) = 0;
    virtual std::string webViewError() const = 0;
    virtual std::shared_ptr<StartupOverlay> makeStartupOverlay(const StartupOverlayDescription& description) = 0;

    // The file type for a file-name extension, when this desktop knows one.
    virtual std::optional<ContentType> contentTypeForExtension(const std::string& extension) = 0;
    virtual ContentType wavAudioType() = 0;
};

}  // namespace wendlow
