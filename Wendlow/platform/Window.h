#pragma once

#include <functional>
#include <memory>
#include <string>

#include "FilePanel.h"

namespace wendlow {

class WebView;
class StartupOverlay;

class WindowDelegate {
public:
    virtual ~WindowDelegate() = default;
    // Asked when the close button or a close command is used; false keeps the window.
    virtual bool windowShouldClose() = 0;
};

class Window {
public:
    virtual ~Window() = default;
    virtual void setMinSize(int width, int height) = 0;  // the whole frame
    virtual void setTitle(const std::string& title) = 0;
    virtual void center() = 0;
    virtual void setDelegate(WindowDelegate* delegate) = 0;

    // The web view fills the content area; the overlay lies above it, covering it.
    virtual void setContent(std::shared_ptr<WebView> webView) = 0;
    virtual void addOverlay(std::shared_ptr<StartupOverlay> overlay) = 0;

    virtual void makeKeyAndOrderFront() = 0;
    virtual bool isKeyWindow() const = 0;
    // A window-modal panel of ours is up.
    virtual bool hasAttachedSheet() const = 0;
    virtual void makeFirstResponderNone() = 0;
    // The focused widget is a text-input client with an input-method composition in progress.
    virtual bool firstResponderHasMarkedText() const = 0;

    // Shows the panel window-modal on this window. The completion runs once on the main thread.
    virtual void beginSheet(const FilePanel& panel, PanelCompletion completion) = 0;
    // Takes down the panels still up, each answered as cancelled.
    virtual void cancelSheets() = 0;
};

}  // namespace wendlow
